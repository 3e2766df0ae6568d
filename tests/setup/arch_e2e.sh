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
#     ("Program Files (x86)", the 32-bit view), as every product did before;
#   - the product shipped as x86 and now as x64 (the same identity): an
#     older x64 build is refused (exit 8); the x64 build moves the x86
#     install into "C:\Program Files": one entry, in the 64-bit view, the
#     x86 folder gone but for the settings file the user changed, the
#     shortcut pointing into the new folder; the x86 copy's uninstaller, run
#     by hand afterwards, removes only its own (its view, its folder); the
#     x64 uninstall leaves nothing. An x86 install in a folder the user
#     chose is upgraded there, its entry moving to the 64-bit view. Through
#     the wizard, the folder page proposes "C:\Program Files\Example64" and
#     the move's question names both folders. The reverse (x64 installed,
#     then the x86 build) moves it into "Program Files (x86)".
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
mkdir -p product/conf && printf 'defaults\r\n' > product/conf/app.ini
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
# The product as it shipped for x86, and its x64 builds of the same identity.
for build in x86v2:'--arch x86 --product-version 2.0' x64v1:'--product-version 1.0' x64v2:'--product-version 2.0'; do
  # shellcheck disable=SC2086
  pack "${build%%:*}.exe" ${build#*:} --keep 'conf\*.ini' --shortcut 'bin\app64.exe=Example64 App'
done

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

# ---- shipped as x86, now as x64: one install, moved into the native folder
old="$drive_c/Program Files (x86)/Example64" new="$drive_c/Program Files/Example64"
link="$drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/Example64 App.lnk"
points_into() { strings -el "$1" 2>/dev/null | grep -qiF "$2" || grep -aqiF "$2" "$1" 2>/dev/null; }
timeout 120 "$wine64" x86v2.exe /s /vmove-x86.log </dev/null >/dev/null 2>&1 || fail "x86 2.0: exit code $?"
installed 'x86 2.0' 'Program Files (x86)' 32 64
timeout 120 "$wine64" x64v1.exe /s /vdowngrade.log </dev/null >/dev/null 2>&1
code=$?
[ "$code" = 8 ] || fail "x64 1.0 over x86 2.0: exit code $code, not 8"
grep -q 'previous install of Example64: version 2.0 in .*(x86).*in the 32-bit registry view' downgrade.log ||
  fail "x64 1.0: the x86 install not found: $(grep -a 'previous install' downgrade.log)"
[ -e "$new" ] && fail "x64 1.0 over x86 2.0: a folder was made"
installed 'x86 2.0 after the refused downgrade' 'Program Files (x86)' 32 64
printf 'my setting\r\n' >> "$old/conf/app.ini"
cp -a "$old" old-copy
timeout 120 "$wine64" x64v2.exe /s /vmove-x64.log </dev/null >/dev/null 2>&1 || fail "x64 2.0: exit code $?"
grep -q 'moved from .*Program Files (x86).* to .*Program Files\\Example64: removing the earlier copy (another' \
  move-x64.log || fail "x64 2.0: no move logged: $(grep -a 'moved\|previous' move-x64.log)"
installed 'x64 2.0 over x86' 'Program Files' 64 32
[ "$(cd "$old" 2>/dev/null && find . -type f)" = ./conf/app.ini ] ||
  fail "x64 2.0: the x86 folder holds $(cd "$old" 2>/dev/null && find . | tr '\n' ' ')"
grep -q 'my setting' "$old/conf/app.ini" || fail "x64 2.0: the user's settings file was not kept"
grep -q 'my setting' "$new/conf/app.ini" && fail "x64 2.0: the new install took the old folder's settings file"
points_into "$link" 'Program Files\Example64\bin' || fail "x64 2.0: the shortcut does not point into the new folder"
# The x86 copy's uninstaller, had it stayed, acts on its own view and folder only.
rm -rf "$old" && cp -a old-copy "$old"
timeout 60 "$wine64" reg add "$key" /v InstallLocation /d 'C:\Program Files (x86)\Example64' /reg:32 /f \
  >/dev/null 2>&1 || fail "the x86 entry cannot be put back"
timeout 120 "$wine64" "C:\\Program Files (x86)\\Example64\\uninstall.exe" /s /vold-uninstall.log </dev/null \
  >/dev/null 2>&1 || fail "the x86 copy's uninstaller: exit code $?"
reg64 "$key" /reg:32 | grep -q InstallLocation && fail "the x86 copy's uninstaller: its entry is still there"
installed 'x64 2.0 after the x86 copy uninstalled' 'Program Files' 64 32
[ -f "$new/conf/app.ini" ] && [ -f "$new/uninstall.exe" ] || fail "the x86 copy's uninstaller touched the new folder"
[ -f "$link" ] || fail "the x86 copy's uninstaller removed the new install's shortcut"
removed 'x64 2.0' 'Program Files' 64
reg64 "$key" /reg:32 | grep -q InstallLocation && fail "x64 2.0 uninstalled: an entry in the 32-bit view"
[ -e "$link" ] && fail "x64 2.0 uninstalled: the shortcut is still there"
rm -rf "$old"
# A folder chosen outside the program folders stays: the x64 build upgrades there.
timeout 120 "$wine64" x86v2.exe /s /vchosen-x86.log '/D=C:\Apps\Example64' </dev/null >/dev/null 2>&1 ||
  fail "x86 2.0 into C:\Apps: exit code $?"
installed 'x86 2.0 in a chosen folder' Apps 32 64
timeout 120 "$wine64" x64v2.exe /s /vchosen-x64.log </dev/null >/dev/null 2>&1 ||
  fail "x64 2.0 over C:\Apps: exit code $?"
installed 'x64 2.0 in the chosen folder' Apps 64 32
removed 'x64 2.0 in the chosen folder' Apps 64
# Through the wizard: the folder page proposes the native program folder,
# and the move's question names both folders.
gd() { timeout 60 "$wine64" "$bin/guidrive.exe" "$@" </dev/null 2>/dev/null | tr -d '\r'; }
wizard=(--caption 'Example64 Setup' --has 503)
box=(--caption 'Example64 Setup' --has 65535)
timeout 120 "$wine64" x86v2.exe /s /vwizard-x86.log </dev/null >/dev/null 2>&1 || fail "x86 2.0 again: exit code $?"
(timeout 120 "$wine64" x64v2.exe /vwizard-x64.log </dev/null >/dev/null 2>&1) &
run=$!
gd wait "${wizard[@]}" --timeout 30000 >/dev/null || fail "wizard: no window"
gd press 1 "${wizard[@]}"
shows 'control 1 class=Button text=&Install' "${wizard[@]}" || fail "wizard: no folder page"
gd dump "${wizard[@]}" | grep -q 'class=Edit text=C:\\Program Files\\Example64$' ||
  fail "wizard: the folder page does not propose C:\Program Files\Example64: $(gd dump "${wizard[@]}" | grep Edit)"
gd press 1 "${wizard[@]}"
question=$(gd dump "${box[@]}" --timeout 20000)
grep -q 'installed in C:\\Program Files (x86)\\Example64\.' <<<"$question" &&
  grep -q 'install it in C:\\Program Files\\Example64 and' <<<"$question" ||
  fail "wizard: the move's question does not name both folders: $question"
gd press 6 "${box[@]}"
shows 'control 1 class=Button text=&Finish' "${wizard[@]}" || fail "wizard: the install did not finish"
gd press 1 "${wizard[@]}"
wait "$run"
[ "$(exit_of wizard-x64.log)" = 0 ] || fail "wizard: exit code $(exit_of wizard-x64.log)"
installed 'x64 2.0 through the wizard' 'Program Files' 64 32
gone "$old" || fail "wizard: the x86 folder is still there: $(find "$old" | head -3)"
removed 'x64 2.0 through the wizard' 'Program Files' 64
# The reverse, rarer: an x64 install moved by the x86 build into "(x86)".
timeout 120 "$wine64" x64v2.exe /s /vback-x64.log </dev/null >/dev/null 2>&1 || fail "x64 2.0 again: exit code $?"
timeout 120 "$wine64" x86v2.exe /s /vback-x86.log </dev/null >/dev/null 2>&1 || fail "x86 over x64: exit code $?"
installed 'x86 2.0 over x64' 'Program Files (x86)' 32 64
gone "$new" || fail "x86 over x64: the x64 folder is still there: $(find "$new" | head -3)"
removed 'x86 2.0 over x64' 'Program Files (x86)' 32

[ "$failures" = 0 ] && echo "64-bit products under Wine: all checks passed"
exit $((failures > 0))
