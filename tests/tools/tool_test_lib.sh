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
