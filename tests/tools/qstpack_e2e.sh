#!/usr/bin/env bash
# The built qstpack on a real folder: create -> installer -> list / test /
# extract, volumes, reproducible output, and the documented exit codes.
# Usage: qstpack_e2e.sh WORKDIR EMULATOR|- MAKE_TEST_PE QSTPACK
# (EMULATOR runs Windows programs, "-" for none.) Paths given to the tool are
# relative, so the same script serves the Linux and the Windows build.
set -u
work=$1 emulator=$2 make_pe=$3 tool=$4
run() { if [ "$emulator" = - ]; then "$@"; else "$emulator" "$@"; fi; }
qstpack() { run "$tool" "$@"; }
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
expect() {  # expect CODE command...
  local want=$1; shift
  "$@" >last.out 2>&1
  local got=$?
  [ "$got" = "$want" ] || { fail "$* -> exit $got, expected $want"; cat last.out; }
}

[ -d "$work" ] && chmod -R u+w "$work"
rm -rf "$work" && mkdir -p "$work" && cd "$work" || exit 1

# The bootstrap's runtime files and a product folder with nested, empty,
# read-only and blank-named files.
mkdir -p rt product/bin product/doc/deep
printf '[Setup]\r\nWizard97=1\r\n' > rt/SETUP.LNG
head -c 3000 /dev/urandom > rt/BOOT0409.DLL
head -c 20000 /dev/urandom > rt/KVSETUP.EXE
seq 1 3000 > rt/SETUP0409.DLL
seq 1 50000 > product/bin/app.exe
: > product/doc/empty.txt
echo "read me" > "product/doc/Read Me.txt"
echo deep > product/doc/deep/file.dat
chmod a-w product/doc/deep/file.dat
run "$make_pe" boot.exe || fail "make_test_pe"
{ printf 'KVPLS'; head -c 1019 /dev/zero | tr '\0' 'E'; } > settings.bin

# Reproducible: two runs with SOURCE_DATE_EPOCH give the same bytes.
mkdir -p a b
for d in a b; do
  SOURCE_DATE_EPOCH=1700000000 expect 0 qstpack create -o $d/product.pkg rt --tree 'product=C:\Program Files\Example'
  expect 0 qstpack installer --bootstrap boot.exe --package $d/product.pkg --settings settings.bin -o $d/setup.exe
done
cmp -s a/product.pkg b/product.pkg || fail "packages differ between runs"
cmp -s a/setup.exe b/setup.exe || fail "installers differ between runs"
grep -q EEEE a/setup.exe || fail "settings block not in the installer"

expect 0 qstpack list a/setup.exe
grep -q 'SETUP0~1.DLL' last.out || fail "list shows no short name SETUP0~1.DLL"
grep -q 'C:\\Program Files\\Example\\doc\\Read Me.txt' last.out || fail "list shows no long name"
grep -q '2023-11-14 22:13:20' last.out || fail "list shows no clamped time"
expect 0 qstpack test a/setup.exe
expect 0 qstpack extract a/setup.exe -C out
diff -r rt/SETUP.LNG out/SETUP.LNG >/dev/null && diff -r product "out/Program Files/Example" >/dev/null \
  || fail "extracted files differ"

# Sequential layout, stored, cut into volumes; extraction follows them.
expect 0 qstpack create -o vol/disk --sequential --method stored --split 8K rt --tree 'product=C:\App'
[ -f vol/disk.DUV ] && [ -f vol/disk_2.DUV ] && [ -f vol/disk_5.DUV ] || fail "volumes missing: $(ls vol 2>&1)"
expect 0 qstpack test vol/disk
expect 0 qstpack extract vol/disk -C out2 '*.exe'
cmp -s product/bin/app.exe out2/App/bin/app.exe && cmp -s rt/KVSETUP.EXE out2/KVSETUP.EXE || fail "volumes extract"
[ ! -e out2/SETUP.LNG ] || fail "pattern extracted too much"
expect 2 qstpack installer -b boot.exe -p vol/disk -o split.exe

# Documented exit codes.
expect 2 qstpack
expect 2 qstpack create -o x.pkg --split 0 rt
expect 3 qstpack create -o x.pkg no-such-folder
expect 3 qstpack test settings.bin
expect 6 qstpack installer -b boot.exe -p a/product.pkg --settings rt/SETUP.LNG -o bad.exe
expect 6 qstpack installer -b settings.bin -p a/product.pkg -o bad.exe
cp a/product.pkg damaged.pkg
printf 'XXXX' | dd of=damaged.pkg bs=1 seek=300 conv=notrunc 2>/dev/null
expect 5 qstpack test damaged.pkg
grep -q 'BOOT0409.DLL: .*damaged' last.out || fail "the damage message names no entry and reason"

cd / && chmod -R u+w "$work"
[ "$failures" = 0 ] && echo "qstpack end to end: all passed"
exit "$failures"
