# Shared by the tool's shell tests, which set $emulator ("-" for none) and
# $tool first: running the tool (through the emulator for the Windows
# build), counting failures, and checking exit codes.
run() { if [ "$emulator" = - ]; then "$@"; else "$emulator" "$@"; fi; }
qstpack() { run "$tool" "$@"; }
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
expect() {  # expect CODE command...  (output in last.out)
  local want=$1; shift
  "$@" >last.out 2>&1
  local got=$?
  [ "$got" = "$want" ] || { fail "$* -> exit $got, expected $want"; cat last.out; }
}

. "$(dirname "${BASH_SOURCE[0]}")/../support/wine_drive.sh"
# small_disk WORKDIR SIZE: mounts a tmpfs of SIZE (1m, 2m) on WORKDIR/mnt and
# sets `mnt` and `disk`, the path prefix the tool writes to: the mount, or,
# for the Windows build, a drive of the Wine prefix linked to it. Exits 77
# where mounting is not permitted; both are undone when the script exits.
small_disk() {
  mnt=$1/mnt
  mkdir -p "$mnt"
  if mountpoint -q "$mnt"; then umount "$mnt"; fi
  if ! mount -t tmpfs -o "size=$2" tmpfs "$mnt" 2>/dev/null; then
    echo "SKIPPED: mounting a tmpfs is not permitted here (needs root outside a restricted container)"
    exit 77
  fi
  letter=
  trap small_disk_cleanup EXIT
  if [ "$emulator" = - ]; then
    disk=$mnt/
  else
    prefix=${WINEPREFIX:-$(dirname "$emulator")/../build/wine/prefix}
    claim_drive "$prefix" "$mnt" || { echo "FAIL: no free drive letter in $prefix/dosdevices"; exit 1; }
    disk="$(echo "$letter" | tr a-z A-Z):\\"
  fi
}
small_disk_cleanup() {
  cd /
  [ -n "$letter" ] && rm -f "$prefix/dosdevices/$letter:"
  umount "$mnt" 2>/dev/null
}
