#!/usr/bin/env bash
# What an install adds to the system beyond its files, under Wine, against
# the built tools: --path puts the product's folder on the scope's PATH
# (the machine's, then the user's) keeping the value's type and its other
# elements; the uninstaller takes out exactly that element, and an element
# the user added after it stays, byte for byte. --associate registers a
# file type (class, icon, open command) and the uninstaller removes it; an
# extension another program has stays that program's through both.
# Usage: actions_e2e.sh WORKDIR EMULATOR BIN_DIR
set -u
work=$1 emulator=$2 bin=$3
prefix=${WINEPREFIX:?}
. "$(dirname "$0")/wizard_lib.sh"
reg() { timeout 60 "$emulator" reg "$@" 2>/dev/null | tr -d '\r'; }
machine_env='HKLM\SYSTEM\CurrentControlSet\Control\Session Manager\Environment'
user_env='HKCU\Environment'
has_key() { timeout 60 "$emulator" reg query "$1" >/dev/null 2>&1; }
# default_of KEY: its default value, empty when none.
default_of() { reg query "$1" /ve | sed -n 's/^ *[^ ]*  *REG_SZ  *\(.*\)$/\1/p'; }
# path_of KEY: "TYPE VALUE" of its Path, as reg query shows it.
path_of() { reg query "$1" /v Path | sed -n 's/^ *Path  *\(REG_[A-Z_]*\)  *\(.*\)$/\1 \2/p'; }

rm -rf "$work" && mkdir -p "$work" && cd "$work" || exit 1
mkdir -p product/bin
cp "$bin/guidrive.exe" product/bin/app.exe
printf "Example\r\n" > product/readme.txt  # (two top entries keep the stored root)
drive_c=$prefix/drive_c
# No earlier install of the product (which an install would upgrade in its folder).
for hive in HKLM HKCU; do reg delete "$hive\Software\Microsoft\Windows\CurrentVersion\Uninstall\Example" /f >/dev/null; done
rm -rf "$drive_c/Program Files/Example" "$drive_c"/users/*/AppData/Local/Programs/Example

# scope KEY FOLDER_GLOB WINDOWS_FOLDER_END
check_scope() {
  local scope=$1 key=$2 glob=$3 end=$4 classes=$5
  win "$bin/qstpack.exe" installer -o "$scope.exe" --tree 'product=C:\Program Files\Example' --name Example \
    --language 0409 --scope "$scope" --path bin --path BIN --associate '.exd=Example.Document=Example Document=bin/app.exe' \
    --associate '.exo=Example.Other=Example Other=bin\app.exe' >make.log 2>&1 || { fail "$scope: qstpack"; cat make.log; return; }
  # Another program's file type.
  reg delete "$classes\.exd" /f >/dev/null; reg delete "$classes\Example.Document" /f >/dev/null
  reg add "$classes\.exo" /ve /d Other.Class /f >/dev/null
  # A value of the user's own, with a variable and a trailing ';'.
  local before="C:\\Before;%SystemRoot%\\Tools;"
  reg add "$key" /v Path /t REG_EXPAND_SZ /d "$before" /f >/dev/null
  win "$scope.exe" /s "/v$scope.log" >/dev/null 2>&1 || { fail "$scope: install exit code $?"; cat "$scope.log"; }
  local folder
  folder=$(compgen -G "$glob" | head -1)
  [ -n "$folder" ] && [ -f "$folder/bin/app.exe" ] || { fail "$scope: not installed"; return; }
  local after
  after=$(path_of "$key")
  case "$after" in
    "REG_EXPAND_SZ C:\\Before;%SystemRoot%\\Tools;"*"$end\\bin") ;;
    *) fail "$scope: PATH after the install: $after" ;;
  esac
  # Given twice (bin and BIN): added once.
  [ "$(echo "$after" | grep -oF "$end" | wc -l)" = 1 ] || fail "$scope: the folder is on PATH more than once: $after"
  [ "$(default_of "$classes\.exd")" = Example.Document ] || fail "$scope: .exd names $(default_of "$classes\.exd")"
  [ "$(default_of "$classes\Example.Document")" = 'Example Document' ] || fail "$scope: the class has no name"
  case "$(default_of "$classes\Example.Document\shell\open\command")" in
    \"*"$end\bin\app.exe\" \"%1\"") ;;
    *) fail "$scope: open command $(default_of "$classes\Example.Document\shell\open\command")" ;;
  esac
  case "$(default_of "$classes\Example.Document\DefaultIcon")" in
    \"*"$end\bin\app.exe\",0") ;;
    *) fail "$scope: icon $(default_of "$classes\Example.Document\DefaultIcon")" ;;
  esac
  [ "$(default_of "$classes\.exo")" = Other.Class ] || fail "$scope: another program's .exo taken"
  has_key "$classes\Example.Other" && fail "$scope: a class written for another program's type"
  # The user adds an element after ours; the uninstall takes ours alone.
  reg add "$key" /v Path /t REG_EXPAND_SZ /d "${after#REG_EXPAND_SZ }; D:\\Mine" /f >/dev/null
  win "$folder/uninstall.exe" /s >/dev/null 2>&1 || fail "$scope: uninstall exit code $?"
  gone "$folder" || fail "$scope: uninstall left $(find "$folder" | head -3)"
  after=$(path_of "$key")
  [ "$after" = "REG_EXPAND_SZ C:\\Before;%SystemRoot%\\Tools; D:\\Mine" ] || fail "$scope: PATH after the uninstall: $after"
  has_key "$classes\.exd" && fail "$scope: .exd left"
  has_key "$classes\Example.Document" && fail "$scope: the class left"
  [ "$(default_of "$classes\.exo")" = Other.Class ] || fail "$scope: another program's .exo changed by the uninstall"
  reg delete "$classes\.exo" /f >/dev/null
}

machine_before=$(path_of "$machine_env")
check_scope machine "$machine_env" "$drive_c/Program Files/Example" 'C:\Program Files\Example' 'HKLM\Software\Classes'
reg add "$machine_env" /v Path /t "${machine_before%% *}" /d "${machine_before#* }" /f >/dev/null
check_scope user "$user_env" "$drive_c/users/*/AppData/Local/Programs/Example" '\AppData\Local\Programs\Example' \
  'HKCU\Software\Classes'

[ "$failures" = 0 ] && echo "install actions under Wine: all checks passed"
exit $((failures > 0))
