#!/usr/bin/env bash
# One install per product under Wine, and the user's settings files:
#   - version 1 in A, its settings file (--keep) edited, version 2 in B
#     through the wizard, which says it moves the product: A is gone but for the edited file (named in the log), the Start
#     menu shortcut points into B, one entry, at B;
#   - version 3 over B with the settings file edited again: that file stays
#     as the user left it, an unchanged settings file is upgraded;
#   - a per-user install after the machine-wide one: the wizard names it
#     and No cancels (exit 1); silent, exit 13 with
#     the other install named and nothing written; with /replaceotherscope
#     it installs, and the machine-wide copy goes (its entry, its shortcut,
#     all but the user's edited file);
#   - the per-user uninstall leaves nothing but the user's changed settings;
#   - a move while a file of the earlier copy is held open: the new install
#     stands, exit 0, and the log names what stayed.
# It changes the registry and the Start menu: alone.
# Usage: oneinstall_e2e.sh WORKDIR EMULATOR BIN_DIR
set -u
work=$1 emulator=$2 bin=$3
prefix=${WINEPREFIX:?}
. "$(dirname "$0")/wizard_lib.sh"
wizard=(--caption 'One Example Setup' --has 503)
box=(--caption 'One Example Setup' --has 65535)
reg() { timeout 60 "$emulator" reg "$@" 2>/dev/null | tr -d '\r' | sed 's/  */ /g'; }
key='Software\Microsoft\Windows\CurrentVersion\Uninstall\One Example'
drive_c=$prefix/drive_c
a=$drive_c/OneA b=$drive_c/OneB user=$drive_c/OneUser
machine_link="$drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/One Tool.lnk"
user_links() { ls "$drive_c"/users/*/AppData/Roaming/Microsoft/Windows/Start\ Menu/Programs/One\ Tool.lnk 2>/dev/null; }
forget() {
  for hive in HKLM HKCU; do
    reg delete "$hive\\$key" /f >/dev/null
    reg delete "$hive\\Software\\Classes\\.onx" /f >/dev/null
    reg delete "$hive\\Software\\Classes\\One.Doc" /f >/dev/null
  done
  rm -f "$machine_link" $(user_links | tr '\n' ' '); }
default_of() { reg query "$1" /ve | sed -n 's/^ *[^ ]*  *REG_SZ  *\(.*\)$/\1/p'; }
value() { reg query "$1" /v "$2" | grep -a " $2 " | sed "s/.* $2 REG_[A-Z_]* //"; }
points_into() { strings -el "$1" 2>/dev/null | grep -qiF "$2" || grep -aqiF "$2" "$1" 2>/dev/null; }
files_of() { (cd "$1" 2>/dev/null && find . -type f | sort | tr '\n' ' '); }

rm -rf "$work" "$a" "$b" "$user" && mkdir -p "$work" && cd "$work" || exit 1
forget
for v in 1 2 3; do
  mkdir -p v$v/bin v$v/conf
  printf 'tool %s\r\n' $v > v$v/bin/tool.exe
  printf 'defaults %s\r\n' $v > v$v/conf/app.ini
  printf 'other %s\r\n' $v > v$v/conf/other.ini
done
printf 'only in 1\r\n' > v1/bin/old.dll
# pack OUTPUT TREE [OPTION...]
pack() {
  local out=$1 tree=$2
  shift 2
  win "$bin/qstpack.exe" installer -o "$out" --tree "$tree=C:\\Program Files\\One Example" --name 'One Example' \
    --id 'One Example' --language 0409 --shortcut 'bin\tool.exe=One Tool' \
    --associate '.onx=One.Doc=One Document=bin\tool.exe' --keep 'conf\*.ini' "$@" >make.log 2>&1 \
    || { fail "qstpack installer $out"; cat make.log; exit 1; }
}
pack v1.exe v1 --product-version 1.0
pack v2.exe v2 --product-version 2.0
pack v3.exe v3 --product-version 3.0
pack v3user.exe v3 --product-version 3.0 --scope user

# ---- a move: version 1 in A, version 2 in B
silent v1 v1.exe 0 '/D=C:\OneA'
printf 'my setting\r\n' >> "$a/conf/app.ini"
# Through the wizard: it says before Install that the product moves.
rm -f move.log
(win v2.exe /vmove.log '/D=C:\OneB' >/dev/null 2>&1) &
run=$!
to_install "move"
gd dump "${box[@]}" --timeout 20000 | grep -q 'One Example is installed in C:\\OneA\.' || fail "move: no question naming A"
gd press 6 "${box[@]}"
# What stays of A (the edited file) is said, then the finish page.
shows 'These files were changed after the installation' "${box[@]}" || fail "move: the kept file is not said"
gd press 2 "${box[@]}"
shows 'control 1 class=Button text=&Finish' "${wizard[@]}" || fail "move: the install did not finish"
gd press 1 "${wizard[@]}"
wait "$run"
[ "$(exit_of move.log)" = 0 ] || { fail "move: exit code $(exit_of move.log)"; cat move.log; }
diff -r -x uninstall.exe -x uninstall.dat -x uninstall.lng v2 "$b" >/dev/null || fail "move: B is not version 2"
[ "$(files_of "$a")" = "./conf/app.ini " ] || fail "move: A holds more than the edited settings file: $(files_of "$a")"
grep -aq 'kept, a settings file the user changed: conf\\app.ini' move.log || fail "move: the log does not name the kept file"
grep -aq 'moved from C:\\OneA to C:\\OneB' move.log || fail "move: the log does not say it moved"
points_into "$machine_link" 'C:\OneB' || fail "move: the shortcut does not point into B"
grep -aq 'one of that name is there already' move.log && fail "move: the shortcut was left to the earlier copy"
[ "$(value "HKLM\\$key" InstallLocation)" = 'C:\OneB' ] || fail "move: the entry is not B's"
[ "$(reg query "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall" | grep -aci 'One Example')" = 1 ] \
  || fail "move: not one entry"
# The file type goes with the product.
[ "$(default_of 'HKLM\Software\Classes\One.Doc\shell\open\command')" = '"C:\OneB\bin\tool.exe" "%1"' ] \
  || fail "move: the file type does not open with B's program"
[ "$(default_of 'HKLM\Software\Classes\.onx')" = One.Doc ] || fail "move: the extension lost its class"
grep -aE 'shortcut removed|registry entry removed|file type (class )?removed' move.log | grep -aq . && fail "move: the log claims it removed what B now owns"

# ---- an upgrade in place keeps the edited settings file, upgrades the other
printf 'mine again\r\n' >> "$b/conf/app.ini"
cp "$b/conf/app.ini" edited.ini
silent upgrade v3.exe 0 '/D=C:\OneB'
cmp -s edited.ini "$b/conf/app.ini" || fail "upgrade: the edited settings file was replaced"
cmp -s v3/conf/other.ini "$b/conf/other.ini" || fail "upgrade: the unchanged settings file was not upgraded"
cmp -s v3/bin/tool.exe "$b/bin/tool.exe" || fail "upgrade: not version 3"

# ---- the per-user install after the machine-wide one
# The wizard names it and asks; No cancels.
rm -f asked.log
(win v3user.exe /vasked.log '/D=C:\OneUser' >/dev/null 2>&1) &
run=$!
gd dump "${box[@]}" --timeout 30000 | grep -q 'already installed for all users, in C:\\OneB\.' \
  || fail "other scope: the wizard does not name the other install"
gd press 7 "${box[@]}"
wait "$run"
[ "$(exit_of asked.log)" = 1 ] || { fail "other scope, No: exit code $(exit_of asked.log)"; cat asked.log; }
silent refused v3user.exe 13 '/D=C:\OneUser'
grep -aq 'installed machine-wide in C:\\OneB' refused.log || fail "other scope: the log does not name the other install"
[ -e "$user" ] && fail "other scope: refused, but wrote $user"
[ "$(value "HKCU\\$key" InstallLocation)" = '' ] || fail "other scope: refused, but registered"
silent replaced v3user.exe 0 /replaceotherscope '/D=C:\OneUser'
diff -r -x uninstall.exe -x uninstall.dat -x uninstall.lng v3 "$user" >/dev/null || fail "replaced: not installed per user"
[ "$(files_of "$b")" = "./conf/app.ini " ] || fail "replaced: B holds more than the edited settings file: $(files_of "$b")"
[ "$(value "HKLM\\$key" InstallLocation)" = '' ] || fail "replaced: the machine-wide entry stays"
[ -e "$machine_link" ] && fail "replaced: the machine-wide shortcut stays"
link=$(user_links | head -1)
[ -n "$link" ] && points_into "$link" 'C:\OneUser' || fail "replaced: no per-user shortcut into the new folder"
[ "$(value "HKCU\\$key" InstallLocation)" = 'C:\OneUser' ] || fail "replaced: no per-user entry"
[ -z "$(default_of 'HKLM\Software\Classes\.onx')" ] || fail "replaced: the machine-wide file type stays"
[ "$(default_of 'HKCU\Software\Classes\One.Doc\shell\open\command')" = '"C:\OneUser\bin\tool.exe" "%1"' ] \
  || fail "replaced: no per-user file type"

# ---- the uninstall leaves nothing but the user's changed settings
printf 'per user\r\n' >> "$user/conf/other.ini"
win "$user/uninstall.exe" /s /vuninstall.log >/dev/null 2>&1
status=$?
[ "$status" = 0 ] || { fail "uninstall: exit code $status"; cat uninstall.log; }
gone "$user/uninstall.exe" && gone "$user/uninstall.dat" && gone "$user/uninstall.lng" || fail "uninstall: the uninstaller is still there"
[ "$(files_of "$user")" = "./conf/other.ini " ] || fail "uninstall: left $(files_of "$user")"
grep -aq 'kept, a settings file the user changed: conf\\other.ini' uninstall.log || fail "uninstall: the kept file is not named"
[ -z "$(user_links)" ] || fail "uninstall: the shortcut stays"
[ "$(value "HKCU\\$key" InstallLocation)" = '' ] || fail "uninstall: the entry stays"
[ -z "$(default_of 'HKCU\Software\Classes\.onx')" ] || fail "uninstall: the file type stays"

# ---- a move whose removal of the earlier copy partly fails: a file of A
# held open by a Windows program. B stands; what stayed of A is said.
silent v1again v1.exe 0 '/D=C:\OneA'
rm -f "$drive_c/one-ready" "$drive_c/one-release"
(win "$bin/file_holder.exe" 'C:\OneA\bin\tool.exe' 'C:\one-ready' 'C:\one-release' >/dev/null 2>&1) &
holder=$!
for i in $(seq 600); do [ -e "$drive_c/one-ready" ] && break; sleep 0.1; done
silent held v2.exe 0 '/D=C:\OneB'
: > "$drive_c/one-release"
wait "$holder"
diff -r -x uninstall.exe -x uninstall.dat -x uninstall.lng v2 "$b" >/dev/null || fail "held: B is not version 2"
[ -f "$a/bin/tool.exe" ] || fail "held: the held file is gone"
[ -f "$a/conf/other.ini" ] && fail "held: the rest of A stays"
grep -aq 'cannot remove bin\\tool.exe' held.log || fail "held: the log does not name the file that stayed"
grep -aq 'These items could not be removed: C:\\OneA\\bin\\tool.exe' held.log || fail "held: the message does not name it"
[ "$(value "HKLM\\$key" InstallLocation)" = 'C:\OneB' ] || fail "held: the entry is not B's"

forget
rm -rf "$a" "$b" "$user"
[ "$failures" = 0 ] && echo "one install per product under Wine: all checks passed"
exit $((failures > 0))
