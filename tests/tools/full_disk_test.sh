#!/usr/bin/env bash
# The packaging tool on a full disk: a 1 MiB tmpfs (for the Windows build a
# drive of the Wine prefix through a dosdevices link) receives a package, an
# installer and an extraction that do not fit. Expected: exit 4 with "no
# space left", the package and installer written there before unchanged,
# and nothing partial or temporary left on the disk.
#   full_disk_test.sh WORKDIR EMULATOR|- QSTPACK MAKE_TEST_PE
set -u
work=$1 emulator=$2 tool=$3 make_pe=$4
. "$(dirname "$0")/tool_test_lib.sh"

rm -rf "$work/in" && mkdir -p "$work/in" && cd "$work" || exit 1
small_disk "$work" 1m

head -c 10000 /dev/zero | tr '\0' 'a' > in/small.txt
head -c $((3 * 1024 * 1024)) /dev/urandom > in/big.bin
run "$make_pe" boot.exe || fail "make_test_pe"
expect 0 qstpack create -o small.pkg in/small.txt
expect 0 qstpack create -o big.pkg --method stored in/big.bin

# A package: the earlier one of the same name stays.
expect 0 qstpack create -o "${disk}product.pkg" in/small.txt
cp "$mnt/product.pkg" product.saved
expect 4 qstpack create -o "${disk}product.pkg" --method stored in/big.bin
grep -qi 'no space left' last.out || fail "create: the message does not say \"no space left\""
cmp -s product.saved "$mnt/product.pkg" || fail "create: the earlier package was changed"

# An installer: the earlier one stays, no partial file.
expect 0 qstpack installer -b boot.exe -p small.pkg -o "${disk}setup.exe"
cp "$mnt/setup.exe" setup.saved
expect 4 qstpack installer -b boot.exe -p big.pkg -o "${disk}setup.exe"
grep -qi 'no space left' last.out || fail "installer: the message does not say \"no space left\""
cmp -s setup.saved "$mnt/setup.exe" || fail "installer: the earlier installer was changed"

# An extraction: no partial file.
expect 4 qstpack extract big.pkg -C "${disk}x"
grep -qi 'no space left' last.out || fail "extract: the message does not say \"no space left\""
[ -e "$mnt/x/big.bin" ] && fail "extract: a partial file was put in place"

# The same with a solid LZMA block: the package, and an extraction that
# decodes the block once.
expect 0 qstpack create -o solid.pkg --method lzma --tree 'in/big.bin=C:\App\big.bin' \
  --tree 'in/small.txt=C:\App\small.txt'
expect 4 qstpack create -o "${disk}product.pkg" --method lzma --tree 'in/big.bin=C:\App\big.bin'
grep -qi 'no space left' last.out || fail "create --method lzma: the message does not say \"no space left\""
cmp -s product.saved "$mnt/product.pkg" || fail "create --method lzma: the earlier package was changed"
expect 4 qstpack extract solid.pkg -C "${disk}y"
grep -qi 'no space left' last.out || fail "extract of a block: the message does not say \"no space left\""
[ -e "$mnt/y/App/big.bin" ] && fail "extract of a block: a partial file was put in place"

left=$(cd "$mnt" && find . -name '*.qsttmp')
[ -z "$left" ] || fail "temporary files left on the full disk: $left"
[ "$failures" = 0 ] && echo "PASSED: the packaging tool on a full disk"
exit "$failures"
