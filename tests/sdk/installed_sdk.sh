#!/usr/bin/env bash
# The README's small setup program, built from an installed SDK alone: once
# with pkg-config and the static library, once with CMake's find_package
# (the DLL on Windows), then run on a package made by qstpack, installing a
# product whose names hold blanks into a folder of its own.
# Usage: installed_sdk.sh SOURCE_DIR BUILD_DIR WORKDIR EMULATOR|- QSTPACK
set -u
src=$1 build=$2 work=$3 emulator=$4 tool=$5
run() { if [ "$emulator" = - ]; then "$@"; else "$emulator" "$@"; fi; }
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

rm -rf "$work" && mkdir -p "$work" && cd "$work" || exit 1
prefix=$work/prefix
cmake --install "$build" --prefix "$prefix" >install.log 2>&1 || { cat install.log; exit 1; }
for f in include/qstpkg.h lib/libqstpkg.a lib/pkgconfig/qstpkg.pc lib/cmake/qstpkg/qstpkgConfig.cmake; do
  [ -f "$prefix/$f" ] || fail "not installed: $f"
done

# The program as the README shows it, character for character.
awk '/^<!-- sdk\/example\/setup.c -->$/ {grab=1; next} grab && /^```c$/ {on=1; next} on && /^```$/ {exit} on' \
  "$src/README.md" > setup.c
cmp -s setup.c "$src/sdk/example/setup.c" || fail "README's setup.c differs from sdk/example/setup.c"

if [ "$emulator" = - ]; then
  cc=cc exe=setup-pc static= toolchain=()
else
  cc=i686-w64-mingw32-gcc-posix exe=setup-pc.exe static=-static
  toolchain=(-DCMAKE_TOOLCHAIN_FILE="$src/cmake/mingw-i686.cmake" -Dqstpkg_DIR="$prefix/lib/cmake/qstpkg" -DUSE_QSTPKG_DLL=ON)
  [ -f "$prefix/bin/qstpkg.dll" ] || fail "not installed: bin/qstpkg.dll"
fi
export PKG_CONFIG_PATH=$prefix/lib/pkgconfig
# shellcheck disable=SC2046
$cc -std=c99 -Wall -Werror -o "$exe" setup.c $(pkg-config --cflags --libs --static qstpkg) $static \
  || fail "setup.c does not build with pkg-config"
cmake -S "$src/sdk/example" -B cmake-build -DCMAKE_PREFIX_PATH="$prefix" "${toolchain[@]}" >cmake.log 2>&1 \
  && cmake --build cmake-build >>cmake.log 2>&1 || { fail "setup.c does not build with find_package"; cat cmake.log; }
if [ "$emulator" != - ]; then
  cp "$prefix/bin/qstpkg.dll" cmake-build/ 2>/dev/null
  cmake_exe=cmake-build/setup.exe
else
  cmake_exe=cmake-build/setup
fi

mkdir -p "product/Read Me" product/bin
printf 'Example 1.0\r\n' > "product/Read Me/VERSION 1.TXT"
head -c 300000 /dev/urandom > product/bin/app.dat
run "$tool" create -o product.pkg --tree 'product=C:\Program Files\Example' >/dev/null || fail "qstpack create"
for program in "./$exe" "$cmake_exe"; do
  rm -rf "out dir"
  run "$program" /bproduct.pkg "/D=out dir" >run.log 2>&1 || { fail "$program exit $?"; cat run.log; }
  diff -r product "out dir" >/dev/null || fail "$program: the installed files differ from the product"
done
run "./$exe" /bnothing.pkg >run.log 2>&1
[ $? = 4 ] || fail "a missing installer should give exit 4"

[ "$failures" = 0 ] && echo "installed SDK: all checks passed"
exit $((failures > 0))
