#!/usr/bin/env bash
# TEMP on a disk with no room: a 4 MiB tmpfs, made a drive of the Wine prefix
# through a dosdevices link, receives an installer's work directory while
# the installer extracts an 8 MiB setup program. Wine then reports
# ERROR_DISK_FULL as Windows does. Expected: the failed extraction reported
# with its number, the run going on as the run sequence says, no crash, no
# hang, nothing left on that drive.
#   full_disk_test.sh BIN WINE_RUN
set -u
bin=$1 wine_run=$2
here=$(cd "$(dirname "$0")" && pwd)
. "$here/fixture.sh"
. "$here/../support/wine_drive.sh"
prefix=${WINEPREFIX:?WINEPREFIX must name the test prefix}

work=$(pwd)/full-disk
mnt=$work/mnt
mkdir -p "$mnt"
if mountpoint -q "$mnt"; then umount "$mnt"; fi
if ! mount -t tmpfs -o size=4m tmpfs "$mnt" 2>/dev/null; then
  echo "SKIPPED: mounting a tmpfs is not permitted here (needs root outside a restricted container)"
  exit 77
fi
letter=
cleanup() {
  [ -n "$letter" ] && rm -f "$prefix/dosdevices/$letter:"
  umount "$mnt" 2>/dev/null
}
trap cleanup EXIT
claim_drive "$prefix" "$mnt" || { echo "FAIL: no free drive letter in $prefix/dosdevices"; exit 1; }

make_installer "$bin" "$work" $((8 * 1024 * 1024)) "$work/big.exe" || { echo "FAIL: cannot build the installer"; exit 1; }
drive=$(echo "$letter" | tr a-z A-Z):
"$wine_run" "$bin/fault_run.exe" "$drive\\" "$(winpath "$work/big.exe")" > "$work/run.raw" 2>&1
tr -d '\r' < "$work/run.raw" > "$work/run.txt"
cat "$work/run.txt"

status=0
fail() { echo "FAIL: $*"; status=1; }
# The setup program cannot be written, so it cannot be started: B104's exit code.
grep -q '^exit=104 timedout=0 left=0$' "$work/run.txt" || fail "expected exit 104, no time-out and no work directory left"
grep -q '^box=Quillstone|INTERNAL ERROR B114-' "$work/run.txt" || fail "expected message B114 for the full disk"
while read -r line; do
  case $line in
    box=Quillstone\|INTERNAL\ ERROR\ B1*|box=*FATAL\ ERROR\ B104:*) ;;
    box=*) fail "unexpected message: $line" ;;
  esac
done < "$work/run.txt"
left=$(ls -A "$mnt")
[ -z "$left" ] || fail "left on the full drive: $left"
[ "$status" -eq 0 ] && echo "PASSED: full TEMP disk"
exit "$status"
