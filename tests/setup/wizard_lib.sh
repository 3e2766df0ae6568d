# Shared by the setup program's Wine tests: failures counted, programs run
# under the emulator with a time limit, and the wizard driven through
# guidrive. Needs $emulator and $bin; sets $prefix, the Wine prefix, and
# brings claim_drive.
prefix=${WINEPREFIX:?}
. "$(dirname "${BASH_SOURCE[0]}")/../support/wine_drive.sh"
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
win() { timeout 120 "$emulator" "$@" </dev/null; }
gd() { timeout 60 "$emulator" "$bin/guidrive.exe" "$@" </dev/null 2>/dev/null | tr -d '\r'; }
# shows PATTERN SELECTOR...: waits until a line of the window's dump matches
# PATTERN. A press is posted while a look is sent, so the window may answer
# the look before it has acted on the press: each step waits for what the
# last one brings. False after two minutes, which only a hung run takes.
shows() {
  local pattern=$1 end=$((SECONDS + 120))
  shift
  until gd dump "$@" | grep -q "$pattern"; do
    [ "$SECONDS" -lt "$end" ] || return 1
  done
}
# logged PATTERN LOG: waits until a line of the setup program's log matches.
logged() {
  local end=$((SECONDS + 120))
  until grep -aq "$1" "$2" 2>/dev/null; do
    [ "$SECONDS" -lt "$end" ] || return 1
    sleep 0.1
  done
}
# exit_of LOG: the exit code the log gives last.
exit_of() { grep -a 'exit code' "$1" | tail -1 | sed 's/.*exit code //' | tr -d '\r'; }
# to_install WHAT: in a wizard just started, Next to the folder page, then
# Install. Needs the array wizard.
to_install() {
  gd wait "${wizard[@]}" --timeout 30000 >/dev/null || fail "$1: no window"
  gd press 1 "${wizard[@]}"
  shows 'control 1 class=Button text=&Install' "${wizard[@]}" || fail "$1: no folder page"
  gd press 1 "${wizard[@]}"
}
# ask_to_cancel WHAT LOG: in a wizard just started, Next, Install, and
# Cancel once its log says that a file is being written, which asks the
# question. Needs the array wizard.
ask_to_cancel() {
  to_install "$1"
  logged 'writing' "$2" || fail "$1: nothing is being written"
  gd press 2 "${wizard[@]}"
}
# cancel_while_writing INSTALLER LOG FOLDER: the test build's pause per file
# (which a cancel ends) holds the run at its first file; Cancel, then Yes.
# Returns when the run has ended. Needs the arrays wizard and box.
cancel_while_writing() {
  (KVSETUP_TEST_DELAY_MS=60000 win "$1" "/v$2" "/D=$3" >/dev/null 2>&1) &
  local run=$!
  ask_to_cancel cancel "$2"
  gd press 6 "${box[@]}" --timeout 20000 || fail "cancel: no question"
  wait "$run"
}
# make_installers: setup.exe of ./product stored below C:\Program Files\Example,
# and paced.exe, the same with the test build of the setup program, which
# can pause per file.
make_installers() {
  win "$bin/qstpack.exe" installer -o setup.exe --tree 'product=C:\Program Files\Example' --name Example \
    --language 0409 >make.log 2>&1 || { fail "qstpack installer"; cat make.log; exit 1; }
  cp "$bin/kvsetup_paced.exe" paced-setup.exe
  win "$bin/qstpack.exe" installer -o paced.exe --setup paced-setup.exe --tree 'product=C:\Program Files\Example' \
    --name Example --language 0409 >make.log 2>&1 || { fail "qstpack installer --setup"; cat make.log; exit 1; }
}
