#!/usr/bin/env bash
# Prerequisites and the Start-menu folder, under Wine, against the built
# tools. The prerequisite is exit_with.exe, a file of the product that
# writes a marker and exits with the code it is given:
#   - 0 then 1638 ("already installed"): both run, in order, from outside
#     the install folder and before it exists; the install ends with 0 and
#     its record notes both codes; the shortcut is in Programs\Example Tools,
#     a folder the install made, and points at the program;
#   - 3010: installed, exit code 3010; a Start-menu folder that was there
#     before (with a file of the user's) is not recorded as the install's;
#   - 3010 in the wizard: its page says "Installing exit_with.exe..." while
#     it runs, the finish page that a restart is needed, and Finish asks
#     whether to restart now (No: exit code 3010);
#   - 1: exit code 14, nothing of the product written, no shortcut, no entry,
#     the later ones not run; a prerequisite the product lacks: 14 too;
#   - each uninstall removes its shortcut, and the folder only when the
#     install made it and it is empty; the markers stay (not the install's).
# Usage: prerequisites_e2e.sh WORKDIR EMULATOR BIN_DIR
set -u
work=$1 emulator=$2 bin=$3
prefix=${WINEPREFIX:?}
. "$(dirname "$0")/wizard_lib.sh"
key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Example'

rm -rf "$work" && mkdir -p "$work" && cd "$work" || exit 1
mkdir -p product/bin product/redist
cp "$bin/guidrive.exe" product/bin/app.exe
cp "$bin/exit_with.exe" product/redist/exit_with.exe
drive_c=$prefix/drive_c
folder="$drive_c/Program Files/Example"
menu="$drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/Example Tools"
link="$menu/Example App.lnk"
timeout 60 "$emulator" reg delete "$key" /f >/dev/null 2>&1
rm -rf "$folder" "$menu" "$drive_c"/prq-*.txt

# pack OUTPUT 'CODE [MILLISECONDS]'...: an installer whose prerequisites
# exit with the codes in turn (after that long), each writing C:\prq-CODE.txt.
pack() {
  local output=$1 given
  shift
  local prerequisites=()
  for given in "$@"; do
    prerequisites+=(--prerequisite "redist\\exit_with.exe C:\\prq-${given%% *}.txt $given")
  done
  win "$bin/qstpack.exe" installer -o "$output" --tree 'product=C:\Program Files\Example' --name Example \
    --language 0409 --shortcut 'bin\app.exe=Example App' --start-menu-folder 'Example Tools' "${prerequisites[@]}" \
    >make.log 2>&1 || { fail "qstpack installer $output"; cat make.log; }
}
# install INSTALLER EXPECTED_EXIT_CODE: the shell sees only the exit
# code's low byte (3010 as 194); the log has it whole.
install() {
  win "$1" /s "/v$1.log" >/dev/null 2>&1
  local status=$?
  [ "$status" = $(($2 & 255)) ] && [ "$(exit_of "$1.log")" = "$2" ] \
    || { fail "$1: exit code $status ($(exit_of "$1.log") in the log), not $2"; cat "$1.log"; }
}
points_into_install() { strings -el "$1" | grep -qF 'Example\bin\app.exe' || grep -aqF 'Example\bin\app.exe' "$1"; }
uninstall() {
  win "$folder/uninstall.exe" /s "/vuninstall-$1.log" >/dev/null 2>&1 || fail "$1: uninstall exit code $?"
  gone "$folder" || fail "$1: uninstall left $(find "$folder" | head -3)"
  [ -e "$link" ] && fail "$1: the shortcut is still there"
}

# 0 and 1638: installed; the prerequisite ran from the run's own folder.
pack go-on.exe 0 1638
install go-on.exe 0
for code in 0 1638; do
  [ -f "$drive_c/prq-$code.txt" ] || fail "go-on: the prerequisite with code $code did not run"
done
iconv -f UTF-16LE -t UTF-8 "$drive_c/prq-0.txt" | grep -q 'Program Files' && fail "go-on: run from the install folder"
grep -aq 'prerequisite redist\\exit_with.exe: exit code 1638, installed' go-on.exe.log || fail "go-on: the log has no code"
record=$(tr -d '\r' < "$folder/uninstall.dat")
echo "$record" | grep -qxF "$(printf 'prerequisite\t0\tredist\\exit_with.exe')" || fail "go-on: record without code 0"
echo "$record" | grep -qxF "$(printf 'prerequisite\t1638\tredist\\exit_with.exe')" || fail "go-on: record without 1638"
echo "$record" | grep -qxF "$(printf 'startmenu\tC:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs\\Example Tools')" \
  || fail "go-on: the Start-menu folder is not recorded: $record"
[ -f "$link" ] && points_into_install "$link" || fail "go-on: no shortcut in Programs\\Example Tools to the program"
[ -e "$drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/Example App.lnk" ] && fail "go-on: a shortcut in Programs"
uninstall go-on
[ -e "$menu" ] && fail "go-on: the Start-menu folder the install made is still there"
[ -f "$drive_c/prq-0.txt" ] || fail "go-on: the uninstall removed the prerequisite's marker"
grep -aq 'prerequisite left installed (ran with exit code 1638): redist\\exit_with.exe' uninstall-go-on.log \
  || fail "go-on: the uninstall's log does not name the prerequisite"
grep -aq 'Start menu folder removed: .*Example Tools' uninstall-go-on.log || fail "go-on: no folder removal logged"

# 3010: installed, a restart needed; the folder was the user's before.
mkdir -p "$menu" && echo mine > "$menu/Mine.txt"
pack restart.exe 3010
install restart.exe 3010
[ -f "$folder/bin/app.exe" ] || fail "restart: not installed"
[ -f "$link" ] || fail "restart: no shortcut"
grep -aq '^startmenu' "$folder/uninstall.dat" && fail "restart: a folder that was there recorded as the install's"
uninstall restart
[ -f "$menu/Mine.txt" ] || fail "restart: the user's Start-menu folder or file removed"
rm -rf "$menu" "$drive_c"/prq-*.txt

# The wizard says what it runs, and at the end that a restart is needed,
# asking whether to restart now: No ends it with 3010.
wizard=(--caption 'Example Setup' --has 503)
box=(--caption 'Example Setup' --has 65535)
pack wizard.exe '3010 4000'
(win wizard.exe /vwizard.log >/dev/null 2>&1) &
run=$!
to_install wizard
shows 'text=Installing exit_with\.exe\.\.\.$' "${wizard[@]}" || fail "wizard: the page does not say what runs"
shows 'control 1 class=Button text=&Finish' "${wizard[@]}" || fail "wizard: no finish page"
gd dump "${wizard[@]}" | grep -q 'You must restart your computer to complete the installation\.$' \
  || fail "wizard: the finish page does not ask for a restart: $(gd dump "${wizard[@]}" | grep 'control 504')"
gd press 1 "${wizard[@]}"
gd dump "${box[@]}" --timeout 20000 | grep -q 'Do you want to restart now?' || fail "wizard: no restart question"
gd press 7 "${box[@]}"
wait "$run"
[ "$(exit_of wizard.log)" = 3010 ] || { fail "wizard: exit code $(exit_of wizard.log)"; cat wizard.log; }
grep -aq 'answer: no, later' wizard.log || fail "wizard: the answer is not logged"
uninstall wizard
rm -rf "$menu" "$drive_c"/prq-*.txt

# 1: the install stops before the product is written.
pack failing.exe 0 1 3010
install failing.exe 14
[ -f "$drive_c/prq-1.txt" ] || fail "failing: the prerequisite did not run"
[ -e "$drive_c/prq-3010.txt" ] && fail "failing: a prerequisite after the failed one ran"
[ -e "$folder" ] && fail "failing: the product was written: $(find "$folder" | head -3)"
[ -e "$menu" ] && fail "failing: a Start-menu folder made"
reg_query "$key" | grep -q DisplayName && fail "failing: an Add/Remove Programs entry"
grep -aq 'prerequisite redist\\exit_with.exe: exit code 1, failed' failing.exe.log || fail "failing: the log has no code"
grep -aq 'exit_with.exe could not be installed (exit code 1)' failing.exe.log || fail "failing: no message"

# One that is not a file of the product cannot be started: 14 as well.
win "$bin/qstpack.exe" installer -o missing.exe --tree 'product=C:\Program Files\Example' --name Example \
  --language 0409 --prerequisite 'redist\missing.exe /q' >make.log 2>&1 || { fail "qstpack installer missing.exe"; cat make.log; }
install missing.exe 14
[ -e "$folder" ] && fail "missing: the product was written"
grep -aq 'Setup cannot start missing.exe' missing.exe.log || fail "missing: no message"

rm -f "$drive_c"/prq-*.txt
[ "$failures" = 0 ] && echo "prerequisites under Wine: all checks passed"
exit $((failures > 0))
