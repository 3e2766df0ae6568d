#!/usr/bin/env bash
# The one command and the reference setup program under Wine, as a user and
# an administrator would use them: qstpack.exe installer on a product of
# real Windows programs whose names hold blanks, then
#   - a silent install into a folder with a blank (/s "/D=C:\Target Dir"),
#   - an install driven through the wizard (folder changed, Install, Finish),
#   - Cancel in the middle (the removal shown, nothing left behind),
#   - a folder that cannot be written (exit code 3, its message, in the
#     wizard: back to the folder page),
#   - a damaged product file (exit code 4, nothing left behind),
#   - a link inside the install folder (never followed),
#   - a full disk (exit code 3, nothing left on it).
# The setup program's exit code is read from its log (/v).
# Usage: setup_e2e.sh WORKDIR EMULATOR BIN_DIR
set -u
work=$1 emulator=$2 bin=$3
prefix=${WINEPREFIX:?}
. "$(dirname "$0")/../support/wine_drive.sh"
. "$(dirname "$0")/wizard_lib.sh"
wizard=(--caption 'Example Setup' --has 503)
box=(--caption 'Example Setup' --has 65535)

rm -rf "$work" && mkdir -p "$work" && cd "$work" || exit 1
mkdir -p "product/bin" "product/Help Files"
cp "$bin/guidrive.exe" "product/bin/Drive Tool.exe"
cp "$bin/qstpkg.dll" "product/bin/Package Library.dll"
cp "$bin/make_test_pe.exe" "product/Make PE.exe"
printf 'Example 1.0\r\n' > "product/Help Files/Read Me.txt"
head -c 200000 /dev/urandom > "product/data file.bin"

make_installers

target="$prefix/drive_c/Target Dir"
temp_before=$(ls -d "$prefix"/drive_c/users/*/Temp/KVSETUP*.TMP "$prefix"/drive_c/users/*/AppData/Local/Temp/KVSETUP*.TMP 2>/dev/null | sort)
left_in_temp() {
  local now
  now=$(ls -d "$prefix"/drive_c/users/*/Temp/KVSETUP*.TMP "$prefix"/drive_c/users/*/AppData/Local/Temp/KVSETUP*.TMP 2>/dev/null | sort)
  [ "$now" = "$temp_before" ] || fail "$1: a work folder was left behind: $now"
}

# Silent.
rm -rf "$target"; rm -f silent.log
win setup.exe /s /vsilent.log '/D=C:\Target Dir' >/dev/null 2>&1
[ "$(exit_of silent.log)" = 0 ] || { fail "silent: exit code $(exit_of silent.log)"; cat silent.log; }
diff -r -x uninstall.exe -x uninstall.dat -x uninstall.lng product "$target" >/dev/null || fail "silent: the installed files differ from the product"
left_in_temp silent

# The log is UTF-8 throughout, the bootstrap's lines (its ANSI path of an
# installer named with an accent) as the setup program's.
cp setup.exe "Café Setup.exe"; rm -rf "$target"; rm -f accent.log
win "Café Setup.exe" /s /vaccent.log '/D=C:\Target Dir' >/dev/null 2>&1
[ "$(exit_of accent.log)" = 0 ] || { fail "accented installer: exit code $(exit_of accent.log)"; cat accent.log; }
iconv -f UTF-8 -t UTF-8 accent.log >/dev/null 2>&1 || fail "the log is not UTF-8"
grep -aq 'installer .*Café Setup.exe' accent.log || fail "the bootstrap's line does not name Café Setup.exe in UTF-8"
rm -f "Café Setup.exe"

# Letters sharing a slash, options in any case: /SV with the log in the next
# argument and /d= are a silent install into that folder, not a wizard.
rm -rf "$target"; rm -f grouped.log
win setup.exe /SV grouped.log '/d=C:\Target Dir' >/dev/null 2>&1
[ "$(exit_of grouped.log)" = 0 ] || { fail "/SV and /d=: exit code $(exit_of grouped.log)"; cat grouped.log; }
diff -r -x uninstall.exe -x uninstall.dat -x uninstall.lng product "$target" >/dev/null || fail "/SV and /d=: not installed into the folder given"
# An option not understood is refused and named in the log, nothing written.
rm -rf "$target"; rm -f unknown.log
win setup.exe /s /quiet /vunknown.log '/D=C:\Target Dir' >/dev/null 2>&1
[ "$(exit_of unknown.log)" = 2 ] || { fail "/quiet: exit code $(exit_of unknown.log)"; cat unknown.log; }
grep -aq 'option not understood: /quiet' unknown.log || fail "/quiet: not named in the log"
[ ! -e "$target" ] || fail "/quiet: something was installed"
left_in_temp unknown

# Through the wizard, into a folder of the user's choice.
rm -rf "$target" "$prefix/drive_c/Program Files/Example"; rm -f wizard.log
(win setup.exe /vwizard.log >/dev/null 2>&1) &
run=$!
gd wait "${wizard[@]}" --timeout 30000 >/dev/null || fail "wizard: no window"
gd press 1 "${wizard[@]}"
shows 'control 510 class=Edit text=C:\\Program Files\\Example' "${wizard[@]}" \
  || fail "wizard: the folder page does not offer the stored folder"
# Browse, OK: the folder chosen there, with the product's own folder below
# it, replaces a folder typed before (and the folder typed next is not
# overwritten by a Browse still on its way back).
gd settext 510 'C:\Typed' "${wizard[@]}"
gd press 511 "${wizard[@]}"
gd press 1 --class '#32770' --caption 'Browse for Folder' --timeout 20000 || fail "wizard: no folder browser"
shows 'control 510 class=Edit text=.*\\Example$' "${wizard[@]}" || fail "wizard: Browse did not set the folder"
gd settext 510 'C:\Target Dir' "${wizard[@]}"
gd press 1 "${wizard[@]}"
shows 'control 1 class=Button text=&Finish' "${wizard[@]}" || fail "wizard: the install did not finish"
gd press 1 "${wizard[@]}"
wait "$run"
[ "$(exit_of wizard.log)" = 0 ] || { fail "wizard: exit code $(exit_of wizard.log)"; cat wizard.log; }
diff -r -x uninstall.exe -x uninstall.dat -x uninstall.lng product "$target" >/dev/null || fail "wizard: the installed files differ from the product"
[ -e "$prefix/drive_c/Program Files/Example" ] && fail "wizard: wrote into the default folder"
left_in_temp wizard

# Cancel in the middle (the test build paused at its first file).
rm -rf "$target"; rm -f cancel.log
cancel_while_writing paced.exe cancel.log 'C:\Target Dir'
[ "$(exit_of cancel.log)" = 1 ] || { fail "cancel: exit code $(exit_of cancel.log)"; cat cancel.log; }
grep -aq 'writing' cancel.log || fail "cancel: pressed before anything was written"
grep -aq 'removing what was written' cancel.log || fail "cancel: the removal of what was written was not shown"
[ -e "$target" ] && fail "cancel: left $(find "$target" | head -3)"
left_in_temp cancel

# A folder that cannot be written: a file stands where a folder is needed.
: > "$prefix/drive_c/blocker.txt"
rm -f blocked.log
win setup.exe /s /vblocked.log '/D=C:\blocker.txt\Example' >/dev/null 2>&1
[ "$(exit_of blocked.log)" = 3 ] || { fail "blocked: exit code $(exit_of blocked.log)"; cat blocked.log; }
grep -aq 'message (silent, not shown): Setup cannot write to C:\\blocker.txt\\Example' blocked.log \
  || fail "blocked: no message in the log"
# One line per event: a message's line breaks do not start lines of their own.
grep -av '^[0-9]\{4\}-[0-9][0-9]-[0-9][0-9] ' blocked.log | grep -q . && fail "blocked: a log line without its time"
(win setup.exe '/D=C:\blocker.txt\Example' >/dev/null 2>&1) &
run=$!
to_install "blocked"
gd dump "${box[@]}" --timeout 20000 | grep -q 'Setup cannot write to C:\\blocker.txt\\Example' \
  || fail "blocked: the wizard shows no message"
gd press 1 "${box[@]}"
# The progress page comes between: &Install again is the folder page.
shows 'control 1 class=Button text=&Install' "${wizard[@]}" || fail "blocked: not back on the folder page"
gd press 2 "${wizard[@]}"
wait "$run"
rm -f "$prefix/drive_c/blocker.txt"

# A damaged product: one byte flipped in the solid block of the product's
# files, which ends where the directory (a few hundred bytes per entry)
# begins, at the end of the installer.
offset=$(( $(stat -c %s setup.exe) - 20000 ))
if [ "$offset" -gt 0 ]; then
  cp setup.exe damaged.exe
  printf '\x55' | dd of=damaged.exe bs=1 seek="$offset" conv=notrunc status=none
  rm -rf "$target"; rm -f damaged.log
  win damaged.exe /s /vdamaged.log '/D=C:\Target Dir' >/dev/null 2>&1
  [ "$(exit_of damaged.log)" = 4 ] || { fail "damaged: exit code $(exit_of damaged.log)"; cat damaged.log; }
  [ -e "$target" ] && fail "damaged: left files behind"
else
  fail "damaged: the product's data was not found in the installer"
fi
left_in_temp damaged

# A link inside the install folder (a host symlink shows to Windows
# programs as a reparse point): never followed, exit code 3, the folder it
# points to untouched.
linked="$prefix/drive_c/Linked Target"
rm -rf "$linked" outside && mkdir -p "$linked" outside
ln -s "$work/outside" "$linked/bin"
rm -f linked.log
win setup.exe /s /vlinked.log '/D=C:\Linked Target' >/dev/null 2>&1
[ "$(exit_of linked.log)" = 3 ] || { fail "link in the target: exit code $(exit_of linked.log)"; cat linked.log; }
[ -z "$(ls -A outside)" ] || fail "link in the target: wrote through it: $(ls -A outside)"
grep -aq 'Setup cannot write to C:\\Linked Target\\bin: a link' linked.log || fail "link in the target: the message does not name the link"
[ "$(ls -A "$linked")" = bin ] || fail "link in the target: left $(ls -A "$linked")"
rm -rf "$linked"

# A full disk: a 1 MiB tmpfs made a drive of the prefix (where mounting is
# allowed). Exit code 3, the reason in the message, nothing left on it. The
# product's sizes add up to less than the drive holds, so that the space
# check lets it pass, but each of its 400 files takes a page of the drive.
mnt=$work/small-disk
mkdir -p "$mnt" tiny
for i in $(seq 1 400); do printf '%s' "$i" > "tiny/f$i.txt"; done
win "$bin/qstpack.exe" installer -o tiny.exe --tree 'tiny=C:\Program Files\Example' --name Example \
  --language 0409 >make.log 2>&1 || { fail "qstpack installer (tiny files)"; cat make.log; }
if mount -t tmpfs -o size=1m tmpfs "$mnt" 2>/dev/null; then
  claim_drive "$prefix" "$mnt" || fail "full disk: no free drive letter"
  rm -f full.log
  win tiny.exe /s /vfull.log "/D=$letter:\\Example" >/dev/null 2>&1
  [ "$(exit_of full.log)" = 3 ] || { fail "full disk: exit code $(exit_of full.log)"; cat full.log; }
  grep -aq 'the disk is full' full.log || fail "full disk: the message does not say so"
  [ -z "$(ls -A "$mnt")" ] || fail "full disk: left $(ls -A "$mnt")"
  rm -f "$prefix/dosdevices/$letter:"
  umount "$mnt"
  # A drive that refuses writes, as a folder without rights does: exit 3,
  # and the message says that setup cannot write there (and, for a user
  # without administrator rights, why).
  if mount -t tmpfs -o size=1m,ro tmpfs "$mnt" 2>/dev/null; then
    claim_drive "$prefix" "$mnt" || fail "read-only drive: no free drive letter"
    rm -f denied.log
    win tiny.exe /s /vdenied.log "/D=$letter:\\Example" >/dev/null 2>&1
    [ "$(exit_of denied.log)" = 3 ] || { fail "read-only drive: exit code $(exit_of denied.log)"; cat denied.log; }
    grep -aq "message (silent, not shown): Setup cannot write to $letter:\\\\Example" denied.log \
      || fail "read-only drive: no message"
    rm -f "$prefix/dosdevices/$letter:"
    umount "$mnt"
  fi
else
  echo "(full disk not tried: mounting a tmpfs is not permitted here)"
fi

[ "$failures" = 0 ] && echo "setup program under Wine: all checks passed"
exit $((failures > 0))
