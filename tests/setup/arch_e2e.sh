#!/usr/bin/env bash
# 64-bit products under Wine, against the built tools:
#   - qstpack reads the architecture from the product's PE32+ program and
#     says so; --arch overrides it;
#   - the 32-bit session prefix refuses the x64 product with exit code 11,
#     writing nothing;
#   - in a 64-bit prefix the x64 product goes into "C:\Program Files", its
#     Add/Remove Programs entry into the 64-bit registry view only, and the
#     uninstaller (a 32-bit program too) takes all of it back;
#   - the same product packed with --arch x86 goes where 32-bit programs go
#     ("Program Files (x86)", the 32-bit view), as every product did before.
# Usage: arch_e2e.sh WORKDIR EMULATOR BIN_DIR PREFIX64 MINGW64_GCC
set -u
work=$1 emulator=$2 bin=$3 cc64=$5
export WINEPREFIX64=$4
. "$(dirname "$0")/wizard_lib.sh"
. "$(dirname "$0")/../../scripts/lib.sh"
trap stop_wine64 EXIT
key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Example64'

rm -rf "$work" && mkdir -p "$work/product/bin" && cd "$work" || exit 1
printf 'int main(void) { return 0; }\n' > app.c
"$cc64" -Os -s -o product/bin/app64.exe app.c || { fail "no 64-bit program could be built"; exit 1; }
printf 'Example 64\r\n' > product/readme.txt
pack() {  # OUTPUT [options]: the product, machine scope
  local output=$1
  shift
  win "$bin/qstpack.exe" installer -o "$output" --tree 'product=C:\Program Files\Example64' --name Example64 \
    --language 0409 "$@" >make.log 2>&1 || { fail "qstpack installer $*"; cat make.log; }
}
pack x64.exe
grep -q '^architecture x64: its program .*app64.exe is x64' make.log || fail "x64: not reported: $(cat make.log)"
pack x86.exe --arch x86
grep -q "^architecture x86: as --arch says, though the product's programs are x64" make.log ||
  fail "--arch x86: not reported: $(cat make.log)"

# The 32-bit Windows of the session cannot run it.
win x64.exe /s /vrefused.log >/dev/null 2>&1
code=$?
[ "$code" = 11 ] || fail "x64 on a 32-bit Windows: exit code $code, not 11"
grep -q 'architecture: product x64, system x86: this is a 32-bit Windows' refused.log ||
  fail "x64 on a 32-bit Windows: the log gives no reason"
[ -e "$prefix/drive_c/Program Files/Example64" ] && fail "x64 on a 32-bit Windows: its folder was made"

start_wine64
drive_c=$WINEPREFIX64/drive_c
reg64() { timeout 60 "$wine64" reg query "$@" 2>/dev/null | tr -d '\r'; }
export WINEPREFIX=$WINEPREFIX64 WINEARCH=win64
# installed ARCH FOLDER VIEW OTHER_VIEW: the files in FOLDER, the entry in VIEW only.
installed() {
  [ -f "$drive_c/$2/Example64/bin/app64.exe" ] || fail "$1: not in $2: $(find "$drive_c" -path '*Example64*' | head -3)"
  reg64 "$key" /reg:"$3" | grep -q "InstallLocation *REG_SZ *C:\\\\$2\\\\Example64\$" ||
    fail "$1: no entry in the ${3}-bit view naming $2"
  reg64 "$key" /reg:"$4" | grep -q DisplayName && fail "$1: an entry in the ${4}-bit view"
}
removed() {  # ARCH FOLDER VIEW: the uninstaller leaves nothing
  timeout 120 "$wine64" "C:\\$2\\Example64\\uninstall.exe" /s /v"$1-uninstall.log" </dev/null >/dev/null 2>&1 ||
    fail "$1: uninstall exit code $?"
  gone "$drive_c/$2/Example64" || fail "$1: left $(find "$drive_c/$2/Example64" | head -3)"
  reg64 "$key" /reg:"$3" | grep -q DisplayName && fail "$1: the entry is still there"
}

timeout 120 "$wine64" x64.exe /s /vx64.log </dev/null >/dev/null 2>&1 || fail "x64: exit code $?"
grep -q 'architecture: product x64, system x64: the native program folder' x64.log || fail "x64: not logged"
installed x64 'Program Files' 64 32
[ -e "$drive_c/Program Files (x86)/Example64" ] && fail "x64: a folder in Program Files (x86)"
removed x64 'Program Files' 64

timeout 120 "$wine64" x86.exe /s /vx86.log </dev/null >/dev/null 2>&1 || fail "x86: exit code $?"
installed x86 'Program Files (x86)' 32 64
removed x86 'Program Files (x86)' 32

[ "$failures" = 0 ] && echo "64-bit products under Wine: all checks passed"
exit $((failures > 0))
