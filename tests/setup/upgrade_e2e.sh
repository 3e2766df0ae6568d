#!/usr/bin/env bash
# Version 3 of a product installed over version 2 under Wine, when things
# go wrong:
#   - a file of version 2 held open with no sharing by a running program:
#     silent: exit 7, nothing written; the wizard names the file, Cancel
#     leaves version 2, Retry after the program has ended installs version 3;
#   - Cancel -> Yes while the files are written: version 2 as it was, exit 1;
#   - the setup program killed while it writes, then a new run: version 3
#     complete, nothing of the killed run left;
#   - a full disk: version 2 as it was, exit 3, the message says so.
# "As it was" is the whole tree: every name and every file's hash.
# Usage: upgrade_e2e.sh WORKDIR EMULATOR BIN_DIR
set -u
work=$1 emulator=$2 bin=$3
prefix=${WINEPREFIX:?}
. "$(dirname "$0")/../support/wine_drive.sh"
. "$(dirname "$0")/wizard_lib.sh"
wizard=(--caption 'Upgrade Example Setup' --has 503)
box=(--caption 'Upgrade Example Setup' --has 65535)

rm -rf "$work" && mkdir -p "$work" && cd "$work" || exit 1
# Version 2, and version 3 with every file changed, one more file and folder.
mkdir -p v2/bin v3/bin/plugins
for v in 2 3; do
  printf 'version %s\r\n' $v > v$v/VERSION.TXT
  for i in 1 2 3 4 5 6; do head -c 20000 /dev/urandom > "v$v/bin/part $i.dat"; done
  head -c 30000 /dev/urandom > v$v/bin/lib.dll
done
head -c 5000 /dev/urandom > v3/bin/plugins/extra.dll
make_installer() {  # OUTPUT TREE [qstpack options]
  local out=$1 tree=$2
  shift 2
  win "$bin/qstpack.exe" installer -o "$out" --tree "$tree=C:\\Program Files\\Upgrade Example" \
    --name 'Upgrade Example' --language 0409 "$@" >make.log 2>&1 || { fail "qstpack installer $out"; cat make.log; exit 1; }
}
cp "$bin/kvsetup_paced.exe" paced-setup.exe
make_installer v2.exe v2
make_installer v3.exe v3
make_installer v3paced.exe v3 --setup paced-setup.exe

target="$prefix/drive_c/Upgrade Test"
wintarget='C:\Upgrade Test'
ours() { find "$1" \( -name '~kvsetup*' -o -name '*.qstold' -o -name '*.qsttmp' \) -printf '%P\n'; }
# silent NAME INSTALLER CODE: a silent install into the target, logged in NAME.log, is to exit with CODE.
silent() {
  rm -f "$1.log"
  win "$2" /s "/v$1.log" "/D=$wintarget" >/dev/null 2>&1
  [ "$(exit_of "$1.log")" = "$3" ] || { fail "$1: exit code $(exit_of "$1.log")"; cat "$1.log"; }
}
install_v2() {
  rm -rf "$target"
  silent v2 v2.exe 0
  snapshot "$target" > v2.snapshot
}
same_as_v2() { snapshot "$target" | cmp -s - v2.snapshot || fail "$1: version 2 is not as it was: $(snapshot "$target" | diff - v2.snapshot | head -5)"; }
is_v3() {
  diff -r -x uninstall.exe -x uninstall.dat -x uninstall.lng v3 "$target" >/dev/null || fail "$1: not version 3: $(diff -rq -x uninstall.exe -x uninstall.dat -x uninstall.lng v3 "$target" | head -3)"
  [ -z "$(ours "$target")" ] || fail "$1: left $(ours "$target")"
}
holder=
hold() {  # holds bin\lib.dll until release
  rm -f "$prefix/drive_c/upgrade-ready" "$prefix/drive_c/upgrade-release"
  (win "$bin/file_holder.exe" "$wintarget\\bin\\lib.dll" 'C:\upgrade-ready' 'C:\upgrade-release' >/dev/null 2>&1) &
  holder=$!
  local end=$((SECONDS + 60))
  until [ -e "$prefix/drive_c/upgrade-ready" ]; do
    [ "$SECONDS" -lt "$end" ] || { fail "the holder did not start"; return 1; }
    sleep 0.1
  done
}
release() { : > "$prefix/drive_c/upgrade-release"; wait "$holder"; }

# A held file, silent: stop before writing anything.
install_v2
hold
silent held v3.exe 7
grep -aq 'file in use: .*\\bin\\lib.dll' held.log || fail "held, silent: the log does not name the file"
same_as_v2 "held, silent"

# The wizard names it; Cancel leaves version 2.
(win v3.exe /vheldcancel.log "/D=$wintarget" >/dev/null 2>&1) &
run=$!
to_install "held, wizard"
gd dump "${box[@]}" --timeout 20000 | grep -q 'bin\\lib.dll is in use' || fail "held, wizard: the message does not name the file"
gd press 2 "${box[@]}"
wait "$run"
[ "$(exit_of heldcancel.log)" = 1 ] || { fail "held, Cancel: exit code $(exit_of heldcancel.log)"; cat heldcancel.log; }
same_as_v2 "held, Cancel"

# Retry once the program has ended installs version 3.
(win v3.exe /vheldretry.log "/D=$wintarget" >/dev/null 2>&1) &
run=$!
to_install "held, Retry"
gd wait "${box[@]}" --timeout 20000 >/dev/null || fail "held, Retry: no message"
release
gd press 4 "${box[@]}"
shows 'control 1 class=Button text=&Finish' "${wizard[@]}" || fail "held, Retry: the install did not finish"
gd press 1 "${wizard[@]}"
wait "$run"
[ "$(exit_of heldretry.log)" = 0 ] || { fail "held, Retry: exit code $(exit_of heldretry.log)"; cat heldretry.log; }
is_v3 "held, Retry"

# Cancel -> Yes while the files are written (paused per file).
install_v2
rm -f cancel.log
cancel_while_writing v3paced.exe cancel.log "$wintarget"
[ "$(exit_of cancel.log)" = 1 ] || { fail "cancel: exit code $(exit_of cancel.log)"; cat cancel.log; }
same_as_v2 "cancel"

# Killed while it writes (paused a second at each file), then a new run.
kill_while_writing v3paced.exe killed.log "$wintarget"
grep -aq '[0-9] result [0-9-]*: ' killed.log && fail "killed: the setup program ended by itself"
[ -n "$(ours "$target")" ] || fail "killed: no staging left to recover (killed too late?)"
# Nothing under its final name is new.
(cd "$target" && find . -type f ! -name '~kvsetup*' ! -path './~kvsetup*' ! -name '*.qstold' -print0 | sort -z |
  xargs -0 sha256sum) | cmp -s - <(grep -a '^[0-9a-f]\{64\} ' v2.snapshot) || fail "killed: a file of version 2 changed"
silent rerun v3.exe 0
grep -aq 'did not complete' rerun.log || fail "after a kill: the journal was not found"
is_v3 "after a kill"

# A full disk: version 2 on a 2 MiB drive, version 3 with 400 more files of
# a few bytes: their sizes pass the space check, but each takes a page of
# the drive, which fills while they are written.
mnt=$work/small-disk
mkdir -p "$mnt"
if mount -t tmpfs -o size=2m tmpfs "$mnt" 2>/dev/null; then
  if claim_drive "$prefix" "$mnt"; then
    mkdir -p v3big/bin/tiny && cp -r v3/. v3big/
    for i in $(seq 1 400); do printf '%s' "$i" > "v3big/bin/tiny/f$i.txt"; done
    make_installer v3big.exe v3big
    target=$mnt/Example wintarget="$letter:\\Example"
    install_v2
    silent full v3big.exe 3
    grep -aq 'the disk is full' full.log || fail "full disk: the message does not say so"
    same_as_v2 "full disk"
    rm -f "$prefix/dosdevices/$letter:"
  else
    fail "full disk: no free drive letter"
  fi
  umount "$mnt"
else
  echo "(full disk not tried: mounting a tmpfs is not permitted here)"
fi

[ "$failures" = 0 ] && echo "upgrades under Wine: all checks passed"
exit $((failures > 0))
