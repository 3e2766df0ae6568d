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
# reg_query KEY [ARG...]: what reg query shows, without its carriage returns
# (a script may define its own).
reg_query() { timeout 60 "$emulator" reg query "$@" 2>/dev/null | tr -d '\r'; }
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
# silent NAME INSTALLER CODE [ARG...]: a silent run logged in NAME.log is to
# exit with CODE (a script may define its own, with the target folder).
silent() {
  local name=$1 installer=$2 code=$3
  shift 3
  rm -f "$name.log"
  win "$installer" /s "/v$name.log" "$@" >/dev/null 2>&1
  local status=$?
  [ "$status" = "$code" ] || { fail "$name: exit code $status, not $code"; cat "$name.log"; }
}
# snapshot FOLDER: the folder as names and content hashes (a script may
# define its own).
snapshot() { (cd "$1" && find . -printf '%y %p\n' | sort && find . -type f -print0 | sort -z | xargs -0 sha256sum); }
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
# kill_while_writing INSTALLER LOG FOLDER: a silent install with the test
# build, paused a second at each file, killed once it writes "part 2";
# returns when the run has ended.
kill_while_writing() {
  rm -f "$2"
  (KVSETUP_TEST_DELAY_MS=1000 win "$1" /s "/v$2" "/D=$3" >/dev/null 2>&1) &
  local run=$! victim
  logged 'writing .*part 2' "$2" || fail "killed: not writing"
  # The setup program's own process (its command line names this log), by its id.
  victim=$(pgrep -f "KVSETUP.EXE.*$2" | head -1)
  [ -n "$victim" ] && kill -9 "$victim" || fail "killed: no setup program to kill"
  wait "$run"
}
# gone PATH: the uninstaller's second run removes its folder a moment after
# the first has ended with the exit code; wait for that, at most a minute.
gone() {
  local end=$((SECONDS + 60))
  while [ -e "$1" ]; do
    [ "$SECONDS" -lt "$end" ] || return 1
    sleep 0.1
  done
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
