#!/usr/bin/env bash
# The setup program's wizard under Wine, as a user meets it:
#   - the folder page shows the space needed and the space free on the
#     drive of the folder typed (unknown for a drive that does not exist);
#   - a drive too small is refused before anything is written: interactive,
#     a message naming both figures and the folder, back on the folder page;
#     silent, exit code 3 with that message in the log;
#   - the question on Cancel holds the writing: no file is written while it
#     is open, and No goes on to a complete install;
#   - in German, a failure's message and its reason are German (a
#     screenshot of it is left in the work folder);
#   - after the bootstrap's language dialog, which welcomes the user, the
#     wizard opens on the folder page, without a welcome page of its own.
#   - the uninstaller of a German install asks and reports in German, and
#     removes its texts with itself.
# Usage: wizard_e2e.sh WORKDIR EMULATOR BIN_DIR
set -u
work=$1 emulator=$2 bin=$3
. "$(dirname "$0")/wizard_lib.sh"
wizard=(--caption 'Example Setup' --has 503)
box=(--caption 'Example Setup' --has 65535)

rm -rf "$work" && mkdir -p "$work" && cd "$work" || exit 1
# 300 files of 20 KB: more than a 1 MiB drive holds, and more than the
# writing threads finish in the moment before they are held.
mkdir -p product
for i in $(seq 1 300); do head -c 20000 /dev/urandom > "product/part $i.bin"; done
make_installers

# The figures follow the folder typed.
rm -f space.log
(win setup.exe /vspace.log '/D=C:\Space Dir\Example' >/dev/null 2>&1) &
run=$!
gd wait "${wizard[@]}" --timeout 30000 >/dev/null || fail "space: no wizard"
gd press 1 "${wizard[@]}"
shows 'control 515 class=Static text=Space needed: 6\.[0-9][0-9] MB' "${wizard[@]}" \
  || fail "space: the folder page does not show the space needed: $(gd dump "${wizard[@]}" | grep 'control 515')"
shows '^Space free on the drive: [0-9.]* [KMGT]B$' "${wizard[@]}" || fail "space: no free space shown"
gd settext 510 'B:\Nowhere\Example' "${wizard[@]}"
shows '^Space free on the drive: unknown$' "${wizard[@]}" || fail "space: a drive that does not exist has free space"

# A drive too small: a 1 MiB tmpfs made a drive of the prefix (where
# mounting is allowed).
mnt=$work/small-disk
mkdir -p "$mnt"
if mount -t tmpfs -o size=1m tmpfs "$mnt" 2>/dev/null; then
  claim_drive "$prefix" "$mnt" || fail "small drive: no free drive letter"
  gd settext 510 "$letter:\\Example" "${wizard[@]}"
  shows '^Space free on the drive: 1\.00 MB$' "${wizard[@]}" || fail "small drive: its free space is not shown"
  gd press 1 "${wizard[@]}"
  message=$(gd dump "${box[@]}" --timeout 20000)
  grep -q "There is not enough space for Example in $letter:\\\\Example: it needs 6\.[0-9][0-9] MB, and 1\.00 MB is free" \
    <<<"$message" || fail "small drive: the message is: $message"
  gd press 1 "${box[@]}"
  shows 'control 1 class=Button text=&Install' "${wizard[@]}" || fail "small drive: not back on the folder page"
  [ -z "$(ls -A "$mnt")" ] || fail "small drive: wrote $(ls -A "$mnt")"
  gd press 2 "${wizard[@]}"
  wait "$run"
  [ "$(exit_of space.log)" = 1 ] || fail "small drive: exit code $(exit_of space.log) after Cancel"

  rm -f small.log
  win setup.exe /s /vsmall.log "/D=$letter:\\Example" >/dev/null 2>&1
  [ "$(exit_of small.log)" = 3 ] || { fail "small drive, silent: exit code $(exit_of small.log)"; cat small.log; }
  grep -aq "message (silent, not shown): There is not enough space for Example in $letter:\\\\Example: it needs" small.log \
    || fail "small drive, silent: no message in the log"
  [ -z "$(ls -A "$mnt")" ] || fail "small drive, silent: wrote $(ls -A "$mnt")"
  rm -f "$prefix/dosdevices/$letter:"
  umount "$mnt"
else
  echo "(small drive not tried: mounting a tmpfs is not permitted here)"
  gd press 2 "${wizard[@]}"
  wait "$run"
fi

# The question on Cancel holds the writing; No goes on to the end. The test
# build pauses at the first file for 4 s (a question open then keeps it
# there), time enough for the threads to write every file, were they not
# held.
target="$prefix/drive_c/Paced Dir"
rm -rf "$target"; rm -f paced.log
(KVSETUP_TEST_DELAY_MS=4000 KVSETUP_TEST_DELAY_FILES=1 win paced.exe /vpaced.log '/D=C:\Paced Dir' >/dev/null 2>&1) &
run=$!
ask_to_cancel pause paced.log
gd wait "${box[@]}" --timeout 20000 >/dev/null || fail "pause: no question"
written() { find "$target" -type f -printf '%s %p\n' 2>/dev/null | sort; }
sleep 0.3
before=$(written)
sleep 1
[ "$(written)" = "$before" ] || fail "pause: files were written while the question was open"
[ "$(grep -c . <<<"$before")" -lt 300 ] || fail "pause: everything was written before the question"
gd press 7 "${box[@]}"
shows 'control 1 class=Button text=&Finish' "${wizard[@]}" || fail "pause: No did not go on to the end"
gd press 1 "${wizard[@]}"
wait "$run"
[ "$(exit_of paced.log)" = 0 ] || { fail "pause: exit code $(exit_of paced.log)"; cat paced.log; }
diff -r -x uninstall.exe -x uninstall.dat -x uninstall.lng product "$target" >/dev/null || fail "pause: the installed files differ: $(diff -rq -x uninstall.exe -x uninstall.dat -x uninstall.lng product "$target" | head -3)"
rm -rf "$target"

# German: the wizard in the user's language, a file where a folder is
# needed; the message and its reason are German. The driver reads texts in
# the system's code page, 1252 under this locale.
mkdir -p locales
localedef -i de_DE -f UTF-8 locales/de_DE.UTF-8 2>/dev/null || fail "localedef de_DE"
win "$bin/qstpack.exe" installer -o beispiel.exe --tree 'product=C:\Program Files\Beispiel' --name Beispiel \
  --language 0409 --language 0407 >make.log 2>&1 || { fail "qstpack installer (German)"; cat make.log; exit 1; }
: > "$prefix/drive_c/Datei im Weg"
rm -f german.log
(export LOCPATH=$work/locales; export LC_ALL=de_DE.UTF-8
 win beispiel.exe /l0407 /vgerman.log '/D=C:\Datei im Weg\Beispiel' >/dev/null 2>&1) &
run=$!
german=(--caption 'Beispiel Setup' --has 503)
gd wait "${german[@]}" --timeout 30000 >/dev/null || fail "German: no wizard"
gd press 1 "${german[@]}"
shows 'control 1 class=Button text=&Installieren' "${german[@]}" || fail "German: no folder page"
gd dump "${german[@]}" | iconv -f CP1252 -t UTF-8 | grep -q 'text=Benötigter Speicherplatz: [0-9]*,[0-9]* MB' \
  || fail "German: the space needed is not shown with a decimal comma"
gd press 1 "${german[@]}"
message=$(gd dump --caption 'Beispiel Setup' --has 65535 --timeout 20000 | iconv -f CP1252 -t UTF-8)
sleep 0.5
import -window root -crop 562x340+231+213 +repage "$work/setup-error-0407.png" 2>/dev/null
grep -q 'Setup kann nicht in C:\\Datei im Weg\\Beispiel schreiben:' <<<"$message" \
  && grep -q '^eine Datei kann dort nicht angelegt oder geschrieben werden\.$' <<<"$message" \
  || fail "German: the message is: $message"
gd press 1 --caption 'Beispiel Setup' --has 65535
shows 'control 1 class=Button text=&Installieren' "${german[@]}" || fail "German: not back on the folder page"
gd press 2 "${german[@]}"
wait "$run"
rm -f "$prefix/drive_c/Datei im Weg"

# Two languages and no /l: the language dialog first, then the folder page
# (with /l0407 above, the welcome page came first).
rm -f chosen.log
(win beispiel.exe /vchosen.log >/dev/null 2>&1) &
run=$!
gd wait --has 101 --timeout 30000 >/dev/null || fail "language dialog: not shown"
gd press 1 --has 101
chosen=(--caption 'Beispiel Setup' --has 510)
gd wait "${chosen[@]}" --timeout 30000 >/dev/null || fail "language dialog: no wizard after it"
shows 'control 1 class=Button text=&Install' "${chosen[@]}" \
  || fail "language dialog: the wizard does not open on the folder page: $(gd dump "${chosen[@]}" | grep 'control 503')"
gd press 2 "${chosen[@]}"
wait "$run"
grep -aqw 'page 0' chosen.log && fail "language dialog: the welcome page was shown"
[ "$(exit_of chosen.log)" = 1 ] || fail "language dialog: exit code $(exit_of chosen.log) after Cancel"

# A German install's uninstaller speaks German: its question and its report.
target="$prefix/drive_c/Beispiel"
rm -rf "$target"; rm -f de-install.log de-uninstall.log
(export LOCPATH=$work/locales; export LC_ALL=de_DE.UTF-8
 win beispiel.exe /s /l0407 /vde-install.log '/D=C:\Beispiel' >/dev/null 2>&1)
[ "$(exit_of de-install.log)" = 0 ] || { fail "German uninstall: install exit code $(exit_of de-install.log)"; cat de-install.log; }
[ -f "$target/uninstall.lng" ] || fail "German uninstall: no texts beside the uninstaller"
(export LOCPATH=$work/locales; export LC_ALL=de_DE.UTF-8
 win "$target/uninstall.exe" /vde-uninstall.log >/dev/null 2>&1) &
run=$!
removal=(--class '#32770' --caption 'Beispiel deinstallieren')
message=$(gd dump "${removal[@]}" --timeout 30000 | iconv -f CP1252 -t UTF-8)
grep -q 'Möchten Sie Beispiel und alles, was dazu installiert wurde, von Ihrem Computer entfernen?' <<<"$message" \
  || fail "German uninstall: the question is: $message"
gd press 6 "${removal[@]}"
shows 'Beispiel wurde von Ihrem Computer entfernt\.$' "${removal[@]}" \
  || fail "German uninstall: the report is: $(gd dump "${removal[@]}")"
gd press 2 "${removal[@]}"
wait "$run"
status=$?
[ "$status" = 0 ] || fail "German uninstall: exit code $status"
gone "$target" || fail "German uninstall: left $(find "$target" | tr '\n' ' ')"

[ "$failures" = 0 ] && echo "wizard under Wine: all checks passed"
exit $((failures > 0))
