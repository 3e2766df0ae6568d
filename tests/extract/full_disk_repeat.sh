#!/usr/bin/env bash
# A full disk gives one answer, whichever worker meets it and whether the
# create, a write or the last flush fails: the C interface's tree
# extraction into a small tmpfs (for the Windows build a drive of the Wine
# prefix) says "the disk is full" (106) on every run, with one thread or
# several, and leaves nothing on the disk.
#   full_disk_repeat.sh WORKDIR EMULATOR|- QSTPACK EXTRACT_PROBE
set -u
work=$1 emulator=$2 tool=$3 probe=$4
. "$(dirname "$0")/../tools/tool_test_lib.sh"

rm -rf "$work/in" && mkdir -p "$work/in/one" "$work/in/many" && cd "$work" || exit 1
small_disk "$work" 2m

# One file a little larger than the room left, and ten that do not fit together.
head -c 1000000 /dev/urandom > in/one/big.bin
for i in 0 1 2 3 4 5 6 7 8 9; do head -c 200000 /dev/urandom > "in/many/part$i.bin"; done
expect 0 qstpack create -o one.pkg --method stored --tree 'in/one=C:\App'
expect 0 qstpack create -o many.pkg --method stored --tree 'in/many=C:\App'

# Room on the disk: 976 KiB for the one file, 1400 KiB for the ten.
fill() {
  rm -rf "${mnt:?}"/*
  head -c $((2048 * 1024 - $1 * 1024)) /dev/zero > "$mnt/filler" 2>/dev/null
  sync
}
for package in one:976 many:1400; do
  name=${package%%:*} room=${package##*:}
  for threads in 1 2 4; do
    for run in 1 2 3 4 5; do
      fill "$room"
      out=$(run "$probe" "$name.pkg" 'C:\App' "${disk}x" "$threads" | tr -d '\r')
      [ "$out" = "106 the disk is full" ] || fail "$name.pkg, $threads threads, run $run: $out"
      left=$(cd "$mnt" && ls -A | grep -v '^filler$')
      [ -z "$left" ] || fail "$name.pkg, $threads threads, run $run: left $left"
    done
  done
done
[ "$failures" = 0 ] && echo "PASSED: a full disk gives one answer"
exit "$failures"
