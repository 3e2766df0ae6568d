#!/usr/bin/env bash
# What `cmake --install` gives a user. The README's small setup program,
# built from the installed SDK alone: once with pkg-config and the static
# library, once with CMake's find_package (the DLL on Windows), then run on
# a package made by qstpack, installing a product whose names hold blanks
# into a folder of its own. And the installed qstpack's one command, which
# finds the installed runtime files by itself (when the tree has them: a
# Linux tree installs those of the Windows tree beside it).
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

exe_suffix=.exe
if [ "$emulator" = - ]; then
  exe_suffix=
  cc=cc exe=setup-pc toolchain=()
else
  cc=i686-w64-mingw32-gcc-posix exe=setup-pc.exe
  # A toolchain file as mingw users write it: no link flags of ours, and
  # packages searched only below the toolchain's root.
  cat >mingw.cmake <<'TOOLCHAIN'
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_C_COMPILER i686-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER i686-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER i686-w64-mingw32-windres)
set(CMAKE_FIND_ROOT_PATH /usr/i686-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
TOOLCHAIN
  toolchain=(-DCMAKE_TOOLCHAIN_FILE="$work/mingw.cmake")
  [ -f "$prefix/bin/qstpkg.dll" ] || fail "not installed: bin/qstpkg.dll"
fi
export PKG_CONFIG_PATH=$prefix/lib/pkgconfig
# One version: the tool's, the pkg-config file's and the CMake package's.
version=$(run "$tool" --version | tr -d '\r' | sed -n 's/^qstpack \([0-9.]*\).*/\1/p')
[ -n "$version" ] && [ "$(pkg-config --modversion qstpkg)" = "$version" ] \
  || fail "versions differ: qstpack $version, qstpkg.pc $(pkg-config --modversion qstpkg)"
grep -q "PACKAGE_VERSION \"$version\"" "$prefix/lib/cmake/qstpkg/qstpkgConfigVersion.cmake" \
  || fail "the CMake package does not say version $version"
# shellcheck disable=SC2046
$cc -std=c99 -Wall -Werror -o "$exe" setup.c $(pkg-config --cflags --libs qstpkg) \
  || fail "setup.c does not build with pkg-config"
cmake -S "$src/sdk/example" -B cmake-build -DCMAKE_PREFIX_PATH="$prefix" "${toolchain[@]}" >cmake.log 2>&1 \
  && cmake --build cmake-build >>cmake.log 2>&1 || { fail "setup.c does not build with find_package"; cat cmake.log; }
programs=("./$exe")
if [ "$emulator" != - ]; then
  cmake_exe=cmake-build/setup.exe
  # The DLL route, for a setup program that runs outside an installer.
  cmake -S "$src/sdk/example" -B cmake-dll -DCMAKE_PREFIX_PATH="$prefix" "${toolchain[@]}" -DUSE_QSTPKG_DLL=ON \
    >cmake-dll.log 2>&1 && cmake --build cmake-dll >>cmake-dll.log 2>&1 \
    || { fail "setup.c does not build with the DLL"; cat cmake-dll.log; }
  cp "$prefix/bin/qstpkg.dll" cmake-dll/ 2>/dev/null
  programs+=(cmake-dll/setup.exe)
  # What the bootstrap hands over is all a setup program finds: nothing of
  # the toolchain may be imported.
  for program in "./$exe" "$cmake_exe"; do
    imports=$(i686-w64-mingw32-objdump -p "$program" | sed -n 's/.*DLL Name: //p' | tr -d '\r')
    foreign=$(echo "$imports" | grep -iE '^(lib.*|zlib1|qstpkg)\.dll$')
    [ -z "$foreign" ] || fail "$program imports $(echo $foreign)"
  done
else
  cmake_exe=cmake-build/setup
fi
programs+=("$cmake_exe")

mkdir -p "product/Read Me" product/bin
printf 'Example 1.0\r\n' > "product/Read Me/VERSION 1.TXT"
head -c 300000 /dev/urandom > product/bin/app.dat
run "$tool" create -o product.pkg --tree 'product=C:\Program Files\Example' >/dev/null || fail "qstpack create"
for program in "${programs[@]}"; do
  rm -rf "out dir"
  run "$program" /bproduct.pkg "/D=out dir" >run.log 2>&1 || { fail "$program exit $?"; cat run.log; }
  diff -r product "out dir" >/dev/null || fail "$program: the installed files differ from the product"
done
run "./$exe" /bnothing.pkg >run.log 2>&1
[ $? = 4 ] || fail "a missing installer should give exit 4"

runtime=$prefix/share/quillstone/runtime
installed_tool=$prefix/bin/$(basename "$tool")
if [ -f "$runtime/KVSETUP.EXE" ]; then
  for f in qstboot.exe KVSETUP.EXE SETUP0409.DLL SETUP0407.DLL BOOT0409.DLL BOOT0407.DLL BOOTLNG.DLL SETUPNTR.DLL; do
    [ -f "$runtime/$f" ] || fail "runtime file not installed: $f"
  done
  # Beside them only the further languages' pairs of libraries.
  others=$(ls "$runtime" | grep -vxE 'qstboot\.exe|KVSETUP\.EXE|SETUPNTR\.DLL|BOOTLNG\.DLL|(BOOT|SETUP)[0-9A-F]{4}\.DLL')
  [ -z "$others" ] || fail "the runtime folder holds more than the runtime files: $others"
  for boot in "$runtime"/BOOT[0-9A-F][0-9A-F][0-9A-F][0-9A-F].DLL; do
    key=${boot##*/BOOT}; key=${key%.DLL}
    [ -f "$runtime/SETUP$key.DLL" ] || fail "runtime: BOOT$key.DLL without SETUP$key.DLL"
  done
  # The programs' version records say the tree's one version.
  for f in qstboot.exe KVSETUP.EXE; do
    wrestool -x --raw --type=16 "$runtime/$f" 2>/dev/null | iconv -f UTF-16LE -t UTF-8 -c 2>/dev/null \
      | grep -aq "$version.0" || fail "$f: the version record does not say $version"
  done
  # Your own setup program, the classic look, German first.
  run "$build/bin/make_test_pe$exe_suffix" own-setup.exe || fail "make_test_pe"
  run "$installed_tool" installer -o own.exe --tree 'product=C:\Program Files\Example' --name 'My Café' \
    --language 0407 --language 409 --classic --setup own-setup.exe >make.log 2>&1 \
    || { fail "installed qstpack installer"; cat make.log; }
  run "$installed_tool" extract own.exe -C own KVSETUP.EXE SETUP.LNG >/dev/null 2>&1 || fail "extract own.exe"
  cmp -s own/KVSETUP.EXE own-setup.exe || fail "--setup: not stored as KVSETUP.EXE"
  printf '[Language]\r\n0407=Deutsch\r\n0409=English\r\n[Setup]\r\nDefault Language=0407\r\nWizard97=0\r\nProductName=My Caf\351\r\nCodePage=1252\r\nTextEncoding=UTF-8\r\nProductNameUtf8=My Caf\303\251\r\n' \
    | cmp -s - own/SETUP.LNG || { fail "generated SETUP.LNG"; cat own/SETUP.LNG; }
  run "$installed_tool" list own.exe >list.txt 2>&1
  grep -q SETUPNTR.DLL list.txt && fail "--classic: SETUPNTR.DLL packed"
  grep -q 'SETUP0407.DLL' list.txt || fail "SETUP0407.DLL missing"
  # The name is stored in code page 1252 for the bootstrap (é above) and in
  # UTF-8 for the setup program; one the code page cannot hold is packed
  # with no ProductName for the bootstrap. (The Windows build takes its
  # arguments in the ANSI code page, where the system has already replaced
  # such a character.)
  if [ "$emulator" = - ]; then
    run "$installed_tool" installer -o wide.exe --tree 'product=C:\X' --name 'Ωmega' >/dev/null 2>&1
    [ $? = 0 ] || fail "a name outside code page 1252 should be packed"
  fi
  # The README's program, built both ways, as the setup program of an
  # installer on a Wine prefix without any DLL of the toolchain.
  if [ "$emulator" != - ]; then
    for program in "./$exe" "$cmake_exe"; do
      rm -rf inst-out
      run "$installed_tool" installer -o inst.exe --tree 'product=C:\Program Files\Example' --name Example \
        --language 0409 --setup "$program" >make.log 2>&1 || { fail "installer with $program"; cat make.log; continue; }
      run ./inst.exe "/D=$(winepath -w "$work/inst-out" 2>/dev/null)" >run.log 2>&1
      code=$?
      [ "$code" = 0 ] || fail "the installer with $program as its setup program: exit $code"
      diff -r product inst-out >/dev/null || fail "the installer with $program: the installed files differ"
    done
    # A setup program that needs a DLL of its own is refused, naming it; the
    # DLL packed beside the runtime files, where the bootstrap never hands it
    # over, gets a warning.
    run "$installed_tool" installer -o dll.exe --tree 'product=C:\Program Files\Example' --name Example \
      --language 0409 --setup cmake-dll/setup.exe >make.log 2>&1
    code=$?
    [ "$code" = 3 ] && grep -q 'needs qstpkg.dll' make.log || { fail "--setup importing qstpkg.dll: exit $code"; cat make.log; }
    cp "$prefix/bin/qstpkg.dll" qstpkg.dll
    run "$installed_tool" installer -o extra.exe --tree 'product=C:\Program Files\Example' --name Example \
      --language 0409 qstpkg.dll >make.log 2>&1 || fail "installer with qstpkg.dll as an extra file"
    grep -q 'warning: .*qstpkg.dll is packed' make.log || { fail "no warning for qstpkg.dll as an extra file"; cat make.log; }
  fi
  run "$installed_tool" installer -o bad.exe --tree 'product=C:\X' --name X --language 0429 >/dev/null 2>&1
  [ $? = 3 ] || fail "a language without its runtime files should give exit 3"
else
  echo "(no runtime files in this install: the Windows tree is not built beside it)"
fi
run "$installed_tool" installer -o bad.exe --tree 'product=C:\X' >/dev/null 2>&1
[ $? = 2 ] || fail "--tree without --name should give exit 2"

[ "$failures" = 0 ] && echo "installed SDK: all checks passed"
exit $((failures > 0))
