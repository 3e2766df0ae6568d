#!/usr/bin/env bash
# The built qstpack on a real folder: create -> installer -> list / test /
# extract, volumes, reproducible output, and the documented exit codes.
# Usage: qstpack_e2e.sh WORKDIR EMULATOR|- MAKE_TEST_PE QSTPACK [HOST_QSTPACK]
# (EMULATOR runs Windows programs, "-" for none.) Paths given to the tool are
# relative, so the same script serves the Linux and the Windows build. With
# HOST_QSTPACK (the Linux build, beside the Windows one) a package made on
# Linux is read by the Windows build, and one made there by the Linux build.
set -u
work=$1 emulator=$2 make_pe=$3 tool=$4 host=${5:-}
. "$(dirname "$0")/tool_test_lib.sh"

[ -d "$work" ] && chmod -R u+w "$work"
rm -rf "$work" && mkdir -p "$work" && cd "$work" || exit 1

# The bootstrap's runtime files and a product folder with nested, empty,
# read-only, blank-named and repeated files.
mkdir -p rt product/bin product/doc/deep
printf '[Setup]\r\nWizard97=1\r\n' > rt/SETUP.LNG
head -c 3000 /dev/urandom > rt/BOOT0409.DLL
head -c 20000 /dev/urandom > rt/KVSETUP.EXE
seq 1 3000 > rt/SETUP0409.DLL
seq 1 50000 > product/bin/app.exe
cp product/bin/app.exe product/bin/copy.exe
: > product/doc/empty.txt
echo "read me" > "product/doc/Read Me.txt"
echo deep > product/doc/deep/file.dat
chmod a-w product/doc/deep/file.dat
run "$make_pe" boot.exe || fail "make_test_pe"
{ printf 'KVPLS'; head -c 1019 /dev/zero | tr '\0' 'E'; } > settings.bin

# Reproducible: two runs with SOURCE_DATE_EPOCH give the same bytes, also
# with other numbers of threads.
mkdir -p a b
for d in a b; do
  threads=7; [ $d = b ] && threads=1
  SOURCE_DATE_EPOCH=1700000000 expect 0 qstpack create -o $d/product.pkg --threads $threads rt \
    --tree 'product=C:\Program Files\Example'
  expect 0 qstpack installer --bootstrap boot.exe --package $d/product.pkg --settings settings.bin -o $d/setup.exe
done
cmp -s a/product.pkg b/product.pkg || fail "packages differ between runs"
cmp -s a/setup.exe b/setup.exe || fail "installers differ between runs"
grep -q EEEE a/setup.exe || fail "settings block not in the installer"

expect 0 qstpack list a/setup.exe
grep -q 'SETUP0~1.DLL' last.out || fail "list shows no short name SETUP0~1.DLL"
grep -q 'C:\\Program Files\\Example\\doc\\Read Me.txt' last.out || fail "list shows no long name"
grep -q '2023-11-14 22:13:20' last.out || fail "list shows no clamped time"
grep -q 'copy.exe  (data of C:\\Program Files\\Example\\bin\\app.exe)' last.out \
  || fail "list shows no shared data"
grep -q '1 sharing the data of another' last.out || fail "list counts no shared data"
expect 0 qstpack test a/setup.exe
expect 0 qstpack extract a/setup.exe -C out
diff -r rt/SETUP.LNG out/SETUP.LNG >/dev/null && diff -r product "out/Program Files/Example" >/dev/null \
  || fail "extracted files differ"

# Sequential layout, stored, cut into volumes; extraction follows them.
mkdir -p vol
expect 0 qstpack create -o vol/disk --sequential --method stored --split 8K rt --tree 'product=C:\App'
[ -f vol/disk.DUV ] && [ -f vol/disk_2.DUV ] && [ -f vol/disk_5.DUV ] || fail "volumes missing: $(ls vol 2>&1)"
expect 0 qstpack test vol/disk
expect 0 qstpack extract vol/disk -C out2 '*.exe'
cmp -s product/bin/app.exe out2/App/bin/app.exe && cmp -s product/bin/copy.exe out2/App/bin/copy.exe &&
  cmp -s rt/KVSETUP.EXE out2/KVSETUP.EXE || fail "volumes extract"
[ ! -e out2/SETUP.LNG ] || fail "pattern extracted too much"
expect 2 qstpack installer -b boot.exe -p vol/disk -o split.exe

# Solid LZMA blocks: the tree's files in blocks, the bare ones zlib (the
# bootstrap reads those); one entry out of a block, and every file.
expect 0 qstpack create -o solid.pkg --method lzma --block-size 1 rt --tree 'product=C:\App'
expect 0 qstpack list solid.pkg
grep -q ' lzma b1 .*C:\\App\\bin\\app.exe' last.out || fail "list shows no block: $(cat last.out)"
grep -q ' zlib .*SETUP0409.DLL' last.out && ! grep -qE 'lzma .* (SETUP.LNG|KVSETUP.EXE|BOOT0409.DLL)' last.out \
  || fail "bare entries in blocks: $(cat last.out)"
expect 0 qstpack test solid.pkg
expect 0 qstpack extract solid.pkg -C solid1 'C:\App\doc\Read Me.txt'
cmp -s "product/doc/Read Me.txt" "solid1/App/doc/Read Me.txt" || fail "one entry out of a block"
expect 0 qstpack extract solid.pkg -C solid2
diff -r product solid2/App >/dev/null && cmp -s rt/KVSETUP.EXE solid2/KVSETUP.EXE || fail "solid package extracts"
expect 2 qstpack create -o x.pkg --method lzma --sequential rt
for threads in 1 4; do
  mkdir -p threads$threads
  SOURCE_DATE_EPOCH=1700000000 expect 0 qstpack create -o threads$threads/solid.pkg --method lzma --block-size 1 \
    --threads $threads rt --tree 'product=C:\App'
done
cmp -s threads1/solid.pkg threads4/solid.pkg || fail "solid packages differ between 1 and 4 threads"
# A content larger than a block (a big runtime library) is a block of its
# own, not deflated: there LZMA gains most.
mkdir -p big/bin
awk 'BEGIN { for (i = 0; i < 60000; i++) printf "entry %d of a large table\n", i % 977 }' > big/bin/large.dll
expect 0 qstpack create -o big.pkg --method lzma --block-size 1 --tree 'big=C:\Big'
expect 0 qstpack list big.pkg
grep -q ' lzma b1 .*C:\\Big\\bin\\large.dll' last.out || fail "a content above the block size was not put in a block: $(cat last.out)"
expect 0 qstpack extract big.pkg -C big-out
cmp -s big/bin/large.dll big-out/Big/bin/large.dll || fail "a content above the block size extracts"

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
grep -Eq 'BOOT0409.DLL: .*(damaged|CRC)' last.out || fail "the damage message names no entry and reason"

# Conventions: version, an unknown command, patterns that match nothing.
expect 0 qstpack --version
grep -q '^qstpack [0-9]' last.out || fail "--version shows no version"
expect 2 qstpack frobnicate
grep -q 'unknown command "frobnicate"' last.out || fail "no \"unknown command\" message"
expect 7 qstpack list a/product.pkg 'NOSUCH*.DLL'
expect 7 qstpack extract a/product.pkg -C none 'NOSUCH*.DLL' SETUP.LNG
[ -f none/SETUP.LNG ] || fail "the matching pattern was not extracted"
grep -q 'error [0-9]' last.out && fail "a library error code in a message without --verbose"

# SOURCE_DATE_EPOCH=0 is a time like any other.
SOURCE_DATE_EPOCH=0 expect 0 qstpack create -o epoch0.pkg rt/SETUP.LNG
expect 0 qstpack list epoch0.pkg
grep -q '1970-01-01 00:00:00' last.out || fail "SOURCE_DATE_EPOCH=0 was not applied"

# Files that are there already: refused by default, kept or replaced on request.
printf 'mine' > out/SETUP.LNG
expect 4 qstpack extract a/setup.exe -C out SETUP.LNG
[ "$(cat out/SETUP.LNG)" = mine ] || fail "an existing file was changed without --overwrite"
expect 0 qstpack extract a/setup.exe -C out --keep SETUP.LNG
[ "$(cat out/SETUP.LNG)" = mine ] || fail "--keep changed the file"
expect 0 qstpack extract a/setup.exe -C out --overwrite SETUP.LNG
cmp -s rt/SETUP.LNG out/SETUP.LNG || fail "--overwrite did not replace the file"

# The output is never one of the inputs, and a walk leaves the output out.
cp rt/KVSETUP.EXE kvsetup.copy
expect 3 qstpack create -o rt/KVSETUP.EXE rt/SETUP.LNG rt/KVSETUP.EXE
cmp -s rt/KVSETUP.EXE kvsetup.copy || fail "create destroyed its own input"
mkdir -p self && cp rt/SETUP.LNG self/
expect 0 qstpack create -o self/product.pkg self
expect 0 qstpack create -o self/product.pkg self
expect 0 qstpack list self/product.pkg
grep -q 'product.pkg' last.out && fail "the second create packed the first package"
grep -q '1 entries' last.out || fail "the walk did not leave the output out"
ls self | grep -q qsttmp && fail "a temporary file was left behind"
expect 2 qstpack installer -b boot.exe -p a/product.pkg -o boot.exe
expect 6 qstpack installer -b a/setup.exe -p a/product.pkg -o again.exe

# Names outside ASCII travel in the code page (1252) and come back.
mkdir -p names && printf 'caf\n' > "names/Caf$(printf '\303\251').txt"
expect 0 qstpack create -o names.pkg --tree 'names=C:\App'
expect 0 qstpack extract names.pkg -C names-out
[ -f "names-out/App/Caf$(printf '\303\251').txt" ] || fail "Café.txt did not come back: $(ls names-out/App)"
if [ -n "$host" ] && [ -x "$host" ]; then
  # Made on Linux, read by the Windows build; made there, read on Linux.
  "$host" create -o linux-made.pkg --tree 'names=C:\App' >/dev/null || fail "the Linux build cannot pack Café.txt"
  expect 0 qstpack extract linux-made.pkg -C from-linux
  cmp -s "names/Caf$(printf '\303\251').txt" "from-linux/App/Caf$(printf '\303\251').txt" \
    || fail "Café.txt made on Linux did not come out of the Windows build: $(ls from-linux/App)"
  "$host" extract names.pkg -C from-windows >/dev/null || fail "the Linux build cannot read the Windows package"
  [ -f "from-windows/App/Caf$(printf '\303\251').txt" ] || fail "Café.txt made on Windows did not come out on Linux"
fi

# Paths outside the ANSI code page (Cyrillic, beside a name in 1252) on the
# command line: packed, listed, tested and extracted by name.
cyr=$(printf '\320\237\320\260\320\272\320\265\321\202')
cafe="Caf$(printf '\303\251').txt"
mkdir -p "$cyr/in" && printf 'cyr\n' > "$cyr/in/$cafe"
expect 0 qstpack create -o "$cyr/$cyr.pkg" --tree "$cyr/in=C:\\App"
expect 0 qstpack list "$cyr/$cyr.pkg"
grep -q "C:\\\\App\\\\$cafe" last.out || fail "list of $cyr.pkg shows no $cafe: $(cat last.out)"
expect 0 qstpack test "$cyr/$cyr.pkg"
expect 0 qstpack installer -b boot.exe -p "$cyr/$cyr.pkg" -o "$cyr/$cyr.exe"
expect 0 qstpack extract "$cyr/$cyr.exe" -C "$cyr/out"
cmp -s "$cyr/in/$cafe" "$cyr/out/App/$cafe" || fail "$cafe did not come back out of $cyr/$cyr.exe"
# The one command, into a folder of that name.
mkdir -p "$cyr/$cyr"
expect 0 qstpack installer -b boot.exe --runtime rt --classic --language 0409 -o "$cyr/$cyr/setup.exe" \
  --tree "$cyr/in=C:\\App" --name "My $cafe"
expect 0 qstpack list "$cyr/$cyr/setup.exe"
grep -q "$cafe" last.out || fail "the one command's installer in $cyr/$cyr holds no $cafe"
[ "$(ls "$cyr/$cyr")" = setup.exe ] || fail "the one command left other files: $(ls "$cyr/$cyr")"
# The one command is reproducible as create is: two runs a second apart,
# with other numbers of threads, give the same bytes.
for d in a b; do
  threads=7; [ $d = b ] && { threads=1; sleep 1; }
  SOURCE_DATE_EPOCH=1700000000 expect 0 qstpack installer -b boot.exe --settings settings.bin --runtime rt --classic \
    --language 0409 --threads $threads -o $d/tree.exe --tree 'product=C:\Program Files\Example' --name Example
done
cmp -s a/tree.exe b/tree.exe || fail "installers of the one command differ between runs"
expect 0 qstpack list a/tree.exe
grep -q '2023-11-14 22:13:20.*SETUP.LNG' last.out || fail "SETUP.LNG made in memory has no clamped time: $(cat last.out)"
expect 0 qstpack test a/tree.exe
# Its output is none of its inputs: not the bootstrap, not a file of a tree.
one="--runtime rt --classic --language 0409 --name Example"
expect 2 qstpack installer -b boot.exe $one -o boot.exe --tree 'product=C:\App'
expect 3 qstpack installer -b boot.exe $one -o a/tree.exe --tree 'a/tree.exe=C:\App\x.exe'
cmp -s a/tree.exe b/tree.exe || fail "a refused installer changed the one there before"

# The licence: UTF-16 with its mark is stored as the UTF-8 the setup
# program reads; ANSI text is refused by name. A runtime KVSETUP.EXE whose
# section data begins inside its headers is refused as a bad input (it once
# made the resource rewrite write past its buffer).
printf '\377\376T\000\374\000r\000 \000M\000\374\000l\000l\000e\000r\000\r\000\n\000' > license16.txt
expect 0 qstpack installer -b boot.exe $one -o lic.exe --tree 'product=C:\App' --license license16.txt
expect 0 qstpack extract lic.exe LICENSE.TXT -C lic-out
[ "$(cat lic-out/LICENSE.TXT 2>/dev/null)" = "$(printf 'T\303\274r M\303\274ller\r')" ] \
  || fail "the UTF-16 licence is not stored as UTF-8: $(od -c lic-out/LICENSE.TXT | head -3)"
printf 'T\374r\r\n' > license-ansi.txt
expect 3 qstpack installer -b boot.exe $one -o lic2.exe --tree 'product=C:\App' --license license-ansi.txt
grep -q 'license-ansi.txt: neither UTF-8 nor UTF-16' last.out || fail "an ANSI licence is not refused by name: $(cat last.out)"
mkdir -p rt-bad && cp rt/* rt-bad/ && run "$make_pe" rt-bad/KVSETUP.EXE || fail "make_test_pe"
printf '\100\000' | dd of=rt-bad/KVSETUP.EXE bs=1 seek=332 conv=notrunc 2>/dev/null  # section data at 0x40
expect 3 qstpack installer -b boot.exe --runtime rt-bad --classic --language 0409 --name Example -o bad-rt.exe \
  --tree 'product=C:\App'
grep -q 'KVSETUP.EXE: the PE section 1 (.rsrc): its data begins inside the headers' last.out \
  || fail "a runtime program with data inside its headers is not refused by name: $(cat last.out)"
[ -e bad-rt.exe ] && fail "a refused installer was written"

# Texts beyond the names' code page: ProductName is left empty for the
# bootstrap and the setup program's texts travel as UTF-8; a pre-release
# version is taken as given. (Linux alone: the Windows build takes its
# arguments in the ANSI code page.)
if [ "$emulator" = - ]; then
  expect 0 qstpack installer -b boot.exe --runtime rt --classic --language 0409 --codepage 1252 \
    --name 'Ship4 Студия' --publisher 'Студия' --shortcut 'bin/app.exe=Студия' --product-version 1.0.0-beta1 \
    -o utf8.exe --tree 'product=C:\App'
  expect 0 qstpack extract utf8.exe SETUP.LNG -C utf8-out
  for line in 'ProductName=' 'CodePage=1252' 'TextEncoding=UTF-8' 'ProductNameUtf8=Ship4 Студия' 'Publisher=Студия' \
    'Shortcut1=bin\app.exe=Студия' 'ProductVersion=1.0.0-beta1'; do
    tr -d '\r' < utf8-out/SETUP.LNG | grep -qxF "$line" || fail "SETUP.LNG has no line $line: $(cat utf8-out/SETUP.LNG)"
  done
fi

# The tool's conventions: an output folder that is not there, an empty
# product, a runtime folder that is not there, a pattern whose folder
# matches nothing.
mkdir -p empty-product
expect 4 qstpack installer -b boot.exe $one -o nowhere/setup.exe --tree 'product=C:\App'
grep -q 'nowhere.* does not exist' last.out || fail "a missing output folder is not named: $(cat last.out)"
expect 4 qstpack create -o nowhere/x.pkg rt/SETUP.LNG
[ -e nowhere ] && fail "a missing output folder was created"
expect 3 qstpack installer -b boot.exe $one -o empty.exe --tree 'empty-product=C:\App'
grep -q 'empty-product: the folder holds no file' last.out || fail "an empty product is not named: $(cat last.out)"
expect 3 qstpack installer -b boot.exe --runtime no-such-runtime --classic --language 0409 --name Example \
  -o nr.exe --tree 'product=C:\App'
grep -q 'no-such-runtime: the runtime folder (--runtime) does not exist' last.out \
  || fail "a missing runtime folder is not named as missing: $(cat last.out)"
expect 7 qstpack list a/tree.exe 'C:\Nowhere\*'
expect 0 qstpack list a/tree.exe 'C:\Program Files\Example\bin\*'
grep -q 'SETUP.LNG' last.out && fail "a pattern with a folder matched a bare runtime file"

# A link inside the target is never followed (under Wine a host link is a
# reparse point): not for a folder on the way, not for the file itself.
mkdir -p link-src/Program outside linked/App && printf 'new' > link-src/Program/a.txt && printf 'new' > link-src/b.txt
printf 'old' > outside/a.txt && printf 'old' > outside/b.txt
ln -s ../../outside linked/App/Program && ln -s ../../outside/b.txt linked/App/b.txt
expect 0 qstpack create -o link.pkg --tree 'link-src=C:\App'
expect 4 qstpack extract link.pkg -C linked --overwrite
[ "$(cat outside/a.txt)$(cat outside/b.txt)" = oldold ] || fail "extraction wrote through a link"
[ -L linked/App/b.txt ] && fail "the link at the file's name was not replaced"

if [ "$emulator" = - ]; then
  # Links in a tree: one to a file stands for the file, one to a folder is
  # refused by name (it could loop or pack a folder twice).
  mkdir -p linking/sub && printf 'target' > linking/a.txt && ln -s ../a.txt linking/sub/b.txt
  expect 0 qstpack create -o linking.pkg --tree 'linking=C:\App'
  expect 0 qstpack extract linking.pkg -C linking-out
  [ "$(cat linking-out/App/sub/b.txt)" = target ] || fail "a link to a file was not packed as the file"
  ln -s .. linking/sub/up
  expect 3 qstpack create -o linking2.pkg --tree 'linking=C:\App'
  grep -q 'linking/sub/up: a link to a folder' last.out || fail "a link to a folder is not named: $(cat last.out)"
  # Names in messages in the terminal's text, not the code page's bytes.
  mkdir -p clash && : > "clash/$(printf '\303\204').txt" && : > "clash/$(printf '\303\244').txt"
  expect 3 qstpack create -o clash.pkg --tree 'clash=C:\App'
  grep -q "C:\\\\App\\\\$(printf '\303\204').txt" last.out || fail "a clash message does not show the name in UTF-8: $(cat last.out)"
  # A FIFO is refused at once, never read (which would wait for ever).
  mkfifo fifo
  timeout 20 "$tool" list fifo >last.out 2>&1; [ $? = 3 ] || fail "list fifo: not refused with 3"
  timeout 20 "$tool" create -o fifo.pkg fifo >last.out 2>&1; [ $? = 3 ] || fail "create fifo: not refused with 3"
  rm -f fifo
fi

cd / && chmod -R u+w "$work"
[ "$failures" = 0 ] && echo "qstpack end to end: all passed"
exit "$failures"
