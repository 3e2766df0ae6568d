# Shared by the setup program's Wine tests: failures counted, programs run
# under the emulator with a time limit, and the wizard driven through
# guidrive. Needs $emulator and $bin.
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
