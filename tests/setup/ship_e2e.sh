#!/usr/bin/env bash
# An installer a company ships, under Wine, against the built tools:
#   - machine scope with every shipping option: the manifest asks for
#     administrator rights, the default folder is the system's program
#     folder, the Add/Remove Programs entry read back with reg query, the
#     Start menu and desktop shortcuts point at the program;
#   - an update over it, then the uninstaller silently: everything of ours
#     (of both installs) goes (files, folders,
#     registry, shortcuts, nothing in TEMP), a file the user changed and one
#     the user added stay, and the log says so;
#   - the wizard with its licence page (Next waits for the box) and the
#     start box, then the uninstaller through its questions: nothing left;
#   - a record that leads out of its folder: refused, nothing removed;
#   - user scope: no rights asked, the user's own folder, registry and
#     shortcuts, removed again;
#   - the publisher's version record and icon on the installer and the
#     setup program; neutral texts without a publisher;
#   - a name beyond the names' code page shown exactly in Add/Remove
#     Programs and the shortcut's name;
#   - two builds under SOURCE_DATE_EPOCH are the same bytes.
# Usage: ship_e2e.sh WORKDIR EMULATOR BIN_DIR
set -u
work=$1 emulator=$2 bin=$3
prefix=${WINEPREFIX:?}
. "$(dirname "$0")/wizard_lib.sh"
# Keyed by the product's identity, its '\' escaped: "Example Corp\Example", or "Example" without a publisher.
uninstall_key='Software\Microsoft\Windows\CurrentVersion\Uninstall\Example Corp_5CExample'
user_key='Software\Microsoft\Windows\CurrentVersion\Uninstall\Example'
wizard=(--caption 'Example Setup' --has 503)
question=(--class '#32770' --caption 'Uninstall Example')

rm -rf "$work" && mkdir -p "$work" && cd "$work" || exit 1
mkdir -p product/bin "product/Help Files"
cp "$bin/guidrive.exe" "product/bin/Example Tool.exe"
printf 'Example 1.0\r\n' > "product/Help Files/Read Me.txt"
printf 'Terms of use\nYou may use this example.\n' > license.txt
pack() {
  local output=$1
  shift
  win "$bin/qstpack.exe" installer -o "$output" --tree 'product=C:\Program Files\Example' --name Example \
    --language 0409 --shortcut 'bin\Example Tool.exe=Example Tool' "$@" >make.log 2>&1 || { fail "qstpack installer $*"; cat make.log; }
}
# The manifest as the system reads it: well-formed XML, or the program does not start.
manifest_of() {
  wrestool -x --raw --type=24 "$1" 2>/dev/null \
    | python3 -c 'import sys, xml.dom.minidom; sys.stdout.write(xml.dom.minidom.parseString(sys.stdin.buffer.read()).toxml())' \
    || fail "$1: the manifest is not well-formed"
}
temp_files() { find "$prefix"/drive_c/users/*/Temp "$prefix"/drive_c/users/*/AppData/Local/Temp 2>/dev/null | sort; }
# temp_as_before: TEMP holds what it held before; the uninstaller's copy
# there goes when its run ends, a moment after the folder: wait for that,
# at most a minute.
temp_as_before() {
  local end=$((SECONDS + 60))
  until [ "$(temp_files)" = "$temp_before" ]; do
    [ "$SECONDS" -lt "$end" ] || return 1
    sleep 0.1
  done
}
drive_c=$prefix/drive_c
folder="$drive_c/Program Files/Example"
start_link="$drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/Example Tool.lnk"
desktop_link="$drive_c/users/Public/Desktop/Example Tool.lnk"
points_at_program() { grep -aq 'Example Tool.exe' "$1" 2>/dev/null || strings -el "$1" | grep -q 'Example Tool.exe'; }
nothing_left() {  # what: the install folder, registry and shortcuts are gone
  gone "$folder" || fail "$1: left $(find "$folder" | head -5)"
  reg_query "HKLM\\$uninstall_key" | grep -q DisplayName && fail "$1: the registry entry is still there"
  [ -e "$start_link" ] && fail "$1: the Start menu shortcut is still there"
  [ -e "$desktop_link" ] && fail "$1: the desktop shortcut is still there"
  temp_as_before || fail "$1: TEMP changed: $(diff <(echo "$temp_before") <(temp_files))"
}

version_of() { wrestool -x --raw --type=16 "$1" 2>/dev/null | strings -el | tr '\n' '|'; }
convert -size 32x32 xc:'#2060c0' -fill white -draw 'circle 16,16 16,4' brand.png
convert brand.png -define icon:auto-resize=32,16 brand.ico

# Machine scope, every option, installed silently into the default folder.
pack machine.exe --publisher 'Example Corp' --product-version 1.2.3 --desktop-shortcut --license license.txt --run 'bin\Example Tool.exe' --icon brand.ico \
  --url 'https://example.com/tool' --help-url 'https://example.com/tool/help?page=1&lang=en'
manifest_of machine.exe | grep -q 'level="requireAdministrator" ' || fail "machine: the manifest does not ask for rights"
# The publisher's brand: version record and icon, on the installer and on
# the setup program (the uninstaller to be).
for pair in 'CompanyName|Example Corp|' 'ProductName|Example|' 'FileDescription|Example Setup|' \
  'FileVersion|1.2.3|' 'ProductVersion|1.2.3|' 'OriginalFilename|machine.exe|'; do
  version_of machine.exe | grep -qF "$pair" || fail "machine: version record without $pair: $(version_of machine.exe)"
done
wrestool -x --type=14 --name=1 machine.exe > got.ico
cmp -s -n "$(stat -c %s brand.ico)" got.ico brand.ico || fail "machine: the installer's icon is not the publisher's"
rm -rf "$folder" && rm -f "$start_link" "$desktop_link"
temp_before=$(temp_files)
win machine.exe /s /vsilent.log >/dev/null 2>&1
status=$?
[ "$status" = 0 ] || { fail "machine: exit code $status"; cat silent.log; }
diff -r -x uninstall.exe -x uninstall.dat -x uninstall.lng product "$folder" >/dev/null || fail "machine: not installed into C:\\Program Files\\Example"
[ -f "$folder/uninstall.exe" ] && [ -f "$folder/uninstall.dat" ] || fail "machine: no uninstaller"
grep -aq 'licence taken as accepted' silent.log || fail "machine: the silent run did not take the licence"
grep -aq 'started' silent.log && fail "machine: the silent run started the program"
values=$(reg_query "HKLM\\$uninstall_key")
for pair in 'DisplayName REG_SZ Example' 'DisplayVersion REG_SZ 1.2.3' 'Publisher REG_SZ Example Corp' \
  'InstallLocation REG_SZ C:\\Program Files\\Example' 'DisplayIcon REG_SZ C:\\Program Files\\Example\\bin\\Example Tool.exe' \
  'UninstallString REG_SZ "C:\\Program Files\\Example\\uninstall.exe"' \
  'QuietUninstallString REG_SZ "C:\\Program Files\\Example\\uninstall.exe" /s' \
  'NoModify REG_DWORD 0x1' 'NoRepair REG_DWORD 0x1' 'EstimatedSize REG_DWORD 0x' \
  'URLInfoAbout REG_SZ https://example.com/tool' 'HelpLink REG_SZ https://example.com/tool/help?page=1&lang=en'; do
  echo "$values" | sed 's/  */ /g' | grep -qF "${pair//\\\\/\\}" || fail "machine: registry value $pair"
done
version_of "$folder/uninstall.exe" | grep -qF 'FileDescription|Example Setup|' || fail "machine: the uninstaller has no version record"
manifest_of "$folder/uninstall.exe" | grep -q 'level="requireAdministrator" ' || fail "machine: the uninstaller does not ask for rights"
points_at_program "$start_link" || fail "machine: no Start menu shortcut to the program"
points_at_program "$desktop_link" || fail "machine: no desktop shortcut to the program"
temp_as_before || fail "machine install: TEMP changed"
# Installed again over itself: the shortcuts stay its own, for removal.
win machine.exe /s /vagain.log >/dev/null 2>&1 || fail "machine: the second install: exit code $?"
grep -aq 'left as it is' again.log && fail "machine: the second install did not take its own shortcuts"
# An update with a new library.
rm -rf product2 && cp -r product product2 && printf 'new\r\n' > product2/bin/new.dll
printf "2.0\r\n" > product2/Changes.txt  # (two top entries keep the stored root)
# Enough files that the uninstaller removes them in batches side by side.
mkdir -p product2/bin/many
for i in $(seq 1 600); do printf 'file %d\r\n' "$i" > "product2/bin/many/f$i.txt"; done
win "$bin/qstpack.exe" installer -o update.exe --tree 'product2=C:\Program Files\Example' --name Example \
  --language 0409 --shortcut 'bin\Example Tool.exe=Example Tool' --publisher 'Example Corp' >make.log 2>&1 \
  || fail "qstpack installer (update)"
win update.exe /s >/dev/null 2>&1 || fail "update: exit code $?"
[ -f "$folder/bin/new.dll" ] && [ -f "$folder/Help Files/Read Me.txt" ] || fail "update: not installed over the earlier one"

# The silent uninstall keeps what the user changed or added, and nothing else.
printf 'my notes\r\n' >> "$folder/Help Files/Read Me.txt"
printf 'mine\r\n' > "$folder/bin/settings.ini"
for i in 5 300 599; do printf 'mine\r\n' >> "$folder/bin/many/f$i.txt"; done
win "$folder/uninstall.exe" /s /vuninstall.log >/dev/null 2>&1
status=$?
[ "$status" = 0 ] || { fail "uninstall: exit code $status"; cat uninstall.log; }
gone "$folder/uninstall.exe" && gone "$folder/uninstall.dat" && gone "$folder/uninstall.lng" || fail "uninstall: the uninstaller is still there"
[ "$(cd "$folder" && find . -type f | LC_ALL=C sort | tr '\n' ' ')" = \
  "./Help Files/Read Me.txt ./bin/many/f300.txt ./bin/many/f5.txt ./bin/many/f599.txt ./bin/settings.ini " ] \
  || fail "uninstall: left other than the user's files: $(cd "$folder" && find . | tr '\n' ' ')"
grep -aq 'kept, changed since the install: Help Files\\Read Me.txt' uninstall.log || fail "uninstall: does not say it kept the changed file"
for i in 5 300 599; do
  grep -aq "kept, changed since the install: bin\\\\many\\\\f$i.txt" uninstall.log || fail "uninstall: does not name the changed f$i.txt"
done
[ "$(grep -ac '^.* removed bin\\many\\f' uninstall.log)" = 597 ] || fail "uninstall: not every other file of bin\\many logged removed"
rm -rf "$folder"
nothing_left "silent uninstall"

# The wizard: the licence must be accepted, the finish page starts the program.
temp_before=$(temp_files)
(win machine.exe /vwizard.log >/dev/null 2>&1) &
run=$!
gd wait "${wizard[@]}" --timeout 30000 >/dev/null || fail "wizard: no window"
gd press 1 "${wizard[@]}"
shows 'control 540 class=Edit text=Terms of use' "${wizard[@]}" || fail "wizard: no licence page"
gd press 1 "${wizard[@]}"
gd click 541 "${wizard[@]}"
gd press 1 "${wizard[@]}"
shows 'control 1 class=Button text=&Install' "${wizard[@]}" || fail "wizard: no folder page after accepting"
shows 'control 510 class=Edit text=C:\\Program Files\\Example$' "${wizard[@]}" || fail "wizard: not the program folder"
gd press 1 "${wizard[@]}"
shows 'control 550 class=Button text=&Start Example' "${wizard[@]}" || fail "wizard: no start box"
gd press 1 "${wizard[@]}"
wait "$run"
# Presses are handled in order: the folder page (1) came only after the box.
[ "$(tr -d '\r' <wizard.log | awk '/page 1$/ { print "early"; exit } /licence accepted/ { print "after"; exit }')" = after ] \
  || fail "wizard: the folder page came before the licence was accepted"
grep -aq 'started C:\\Program Files\\Example\\bin\\Example Tool.exe: yes' wizard.log || fail "wizard: did not start the program"
# The started program (a usage message) ends at once; its file is removed next.
for i in $(seq 300); do pgrep -f 'Example Tool.exe' >/dev/null || break; sleep 0.1; done
(win "$folder/uninstall.exe" /vuninstall2.log >/dev/null 2>&1) &
run=$!
gd press 6 "${question[@]}" --timeout 30000 || fail "uninstall wizard: no question"
shows 'Example has been removed from your computer.$' "${question[@]}" || fail "uninstall wizard: no final message"
gd press 2 "${question[@]}"
wait "$run"
grep -aq 'has been kept' uninstall2.log && fail "uninstall wizard: says it kept something"
nothing_left "interactive uninstall"

# User scope: no rights asked, the user's folder, registry and shortcuts.
# (The other tests install a product of this name machine-wide, under the
# same key: theirs goes first.)
timeout 60 "$emulator" reg delete "HKLM\\$user_key" /f >/dev/null 2>&1
pack user.exe --scope user
manifest_of user.exe | grep -q 'level="asInvoker"' || fail "user: the manifest asks for rights"
# Without a publisher: neutral texts, nothing of the tool's makers.
version_of user.exe | grep -qF 'OriginalFilename|user.exe|' || fail "user: version record $(version_of user.exe)"
version_of user.exe | grep -qi 'quillstone' && fail "user: the version record names the tool's makers"
temp_before=$(temp_files)
win user.exe /s /vuser.log >/dev/null 2>&1
status=$?
[ "$status" = 0 ] || { fail "user: exit code $status"; cat user.log; }
user_folder=$(ls -d "$drive_c"/users/*/AppData/Local/Programs/Example 2>/dev/null | head -1)
[ -n "$user_folder" ] && diff -r -x uninstall.exe -x uninstall.dat -x uninstall.lng product "$user_folder" >/dev/null \
  || fail "user: not installed below %LOCALAPPDATA%\\Programs: $(grep -a 'installing into' user.log)"
reg_query "HKCU\\$user_key" | grep -q 'QuietUninstallString' || fail "user: no entry under HKCU"
manifest_of "$user_folder/uninstall.exe" | grep -q 'level="asInvoker"' || fail "user: the uninstaller asks for rights"
reg_query "HKLM\\$user_key" | grep -q DisplayName && fail "user: an entry under HKLM"
user_link=$(ls "$drive_c"/users/*/AppData/Roaming/Microsoft/Windows/Start\ Menu/Programs/Example\ Tool.lnk 2>/dev/null | head -1)
[ -n "$user_link" ] && points_at_program "$user_link" || fail "user: no shortcut in the user's Start menu"
[ -e "$start_link" ] && fail "user: a shortcut for all users"
win "$user_folder/uninstall.exe" /s /vuser-uninstall.log >/dev/null 2>&1 || fail "user uninstall: exit code $?"
# The folders below the install folder are gone before the exit code; the
# install folder goes once the first run has ended, not at a timeout.
[ -e "$user_folder/bin" ] || [ -e "$user_folder/Help Files" ] && fail "user uninstall: folders left at the exit code"
gone "$user_folder" || fail "user uninstall: left $(find "$user_folder" | head -3)"
tr -d '\r' <user-uninstall.log | awk '/the first run has ended$/ { ended = 1 } / folder removed: .*Programs.Example$/ { print ended ? "after" : "before" }' \
  | grep -qx after || fail "user uninstall: the install folder not removed after the first run ended"
[ -n "$user_link" ] && [ -e "$user_link" ] && fail "user uninstall: the shortcut is still there"
reg_query "HKCU\\$user_key" | grep -q DisplayName && fail "user uninstall: the registry entry is still there"
temp_as_before || fail "user uninstall: TEMP changed"

# A file that another program holds open stays, with its folder and the
# install folder (exit code 3, named in the log); the rest goes.
win user.exe /s >/dev/null 2>&1 || fail "user again: exit code $?"
win_user_folder="C:\\users\\$(basename "$(dirname "$(dirname "$(dirname "$(dirname "$user_folder")")")")")\\AppData\\Local\\Programs\\Example"
rm -f "$drive_c/ship-ready" "$drive_c/ship-release"
(win "$bin/file_holder.exe" "$win_user_folder\\Help Files\\Read Me.txt" 'C:\ship-ready' 'C:\ship-release' >/dev/null 2>&1) &
holder=$!
for i in $(seq 600); do [ -e "$drive_c/ship-ready" ] && break; sleep 0.1; done
[ -e "$drive_c/ship-ready" ] || fail "held: the holder did not start"
win "$user_folder/uninstall.exe" /s /vuser-held.log >/dev/null 2>&1
status=$?
: > "$drive_c/ship-release"
wait "$holder"
[ "$status" = 3 ] || fail "held: exit code $status"
gone "$user_folder/uninstall.exe" && gone "$user_folder/uninstall.dat" && gone "$user_folder/uninstall.lng" \
  || fail "held: the uninstaller is still there"
[ "$(cd "$user_folder" && find . | sort | tr '\n' ' ')" = ". ./Help Files ./Help Files/Read Me.txt " ] \
  || fail "held: left $(cd "$user_folder" && find . | tr '\n' ' ')"
grep -aq 'cannot remove Help Files\\Read Me.txt' user-held.log || fail "held: the log does not name the held file"
rm -rf "$user_folder" "$drive_c/ship-ready" "$drive_c/ship-release"

# A record that leads out of its folder is refused whole: exit code 2,
# nothing removed, nothing left in TEMP.
fake="$drive_c/Fake Install"
rm -rf "$fake" && mkdir -p "$fake/bin"
cp "$bin/../runtime/KVSETUP.EXE" "$fake/uninstall.exe"
printf 'kept\r\n' > "$drive_c/victim.txt"
printf 'kept\r\n' > "$fake/bin/tool.exe"
printf 'KVSETUP INSTALL RECORD 1\r\nproduct\tFake\r\nfile\t%016x\tbin\\tool.exe\r\nfile\t0000000000000000\t..\\victim.txt\r\n' 0 \
  > "$fake/uninstall.dat"
temp_before=$(temp_files)
win "$fake/uninstall.exe" /s /vfake.log >/dev/null 2>&1
status=$?
[ "$status" = 2 ] || { fail "damaged record: exit code $status"; cat fake.log; }
[ -f "$drive_c/victim.txt" ] && [ -f "$fake/bin/tool.exe" ] && [ -f "$fake/uninstall.exe" ] \
  || fail "damaged record: removed something"
temp_as_before || fail "damaged record: TEMP changed"
rm -rf "$fake" "$drive_c/victim.txt"

# A name and shortcut beyond the names' code page (1251 here: the Latin
# letters Wine's ANSI arguments carry, which 1251 lacks) and a pre-release:
# Add/Remove Programs (exported as UTF-16) and the Start menu show them
# exactly, the version as given.
wide_name='Ünïcødé Example'
wide_key='Software\Microsoft\Windows\CurrentVersion\Uninstall\Wide Example'
wide_folder="$drive_c/Program Files/Wide Example"
wide_link="$drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/$wide_name.lnk"
win "$bin/qstpack.exe" installer -o wide.exe --tree 'product=C:\Program Files\Wide Example' --name "$wide_name" \
  --id 'Wide Example' --codepage 1251 --language 0409 --shortcut "bin\Example Tool.exe=$wide_name" \
  --product-version 2.0-rc.1 >make.log 2>&1 || { fail "wide names: qstpack installer"; cat make.log; }
win wide.exe /s /vwide.log >/dev/null 2>&1 || { fail "wide names: exit code $?"; cat wide.log; }
rm -f wide.reg
timeout 60 "$emulator" reg export "HKLM\\$wide_key" wide.reg /y >/dev/null 2>&1
wide_values=$(iconv -f UTF-16 -t UTF-8 wide.reg 2>/dev/null | tr -d '\r')
echo "$wide_values" | grep -qxF "\"DisplayName\"=\"$wide_name\"" || fail "wide names: the entry's name: $wide_values"
echo "$wide_values" | grep -qxF '"DisplayVersion"="2.0-rc.1"' || fail "wide names: the entry's version: $wide_values"
[ -f "$wide_link" ] || fail "wide names: no shortcut named $wide_name: $(ls "$(dirname "$wide_link")")"
win "$wide_folder/uninstall.exe" /s >/dev/null 2>&1 || fail "wide names: uninstall exit code $?"
for i in $(seq 600); do [ -e "$wide_folder/uninstall.exe" ] || break; sleep 0.1; done
[ -e "$wide_link" ] && fail "wide names: the shortcut is still there after the uninstall"

# Two builds with the same options and SOURCE_DATE_EPOCH are the same bytes
# (the output's name is in the version record: the same name in two folders).
export SOURCE_DATE_EPOCH=1700000000
mkdir -p one two
pack one/setup.exe --scope user --license license.txt --icon brand.ico --publisher 'Example Corp'
sleep 1
touch product/bin/*
pack two/setup.exe --scope user --license license.txt --icon brand.ico --publisher 'Example Corp'
cmp -s one/setup.exe two/setup.exe || fail "reproducible: two builds differ"

[ "$failures" = 0 ] && echo "shipping installer under Wine: all checks passed"
exit $((failures > 0))
