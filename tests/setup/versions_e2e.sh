#!/usr/bin/env bash
# One product in three versions under Wine, each installed silently over
# the last without /D=:
#   - version 1 into a folder of the user's choice, registered under its
#     name alone as installs were before products had an identity;
#     versions 2 and 3 find it through the registration and go there;
#   - a file the new version no longer has goes, with a folder it leaves
#     empty; one the user changed stays;
#   - one Add/Remove Programs entry, with the last version and the folder;
#   - version 1 over version 3: refused silently (exit code 8), and in the
#     wizard a question whose default is No; No ends with 8 too; nothing
#     of version 3 changes either way; Yes installs it;
#   - a pre-release (3.0-beta.2) over version 1, 3.0 over it, and it over
#     3.0: refused silently, installed with /allowdowngrade; its version
#     shown as given.
# Usage: versions_e2e.sh WORKDIR EMULATOR BIN_DIR
set -u
work=$1 emulator=$2 bin=$3
prefix=${WINEPREFIX:?}
. "$(dirname "$0")/wizard_lib.sh"
reg_query() { timeout 60 "$emulator" reg query "$@" 2>/dev/null | tr -d '\r' | sed 's/  */ /g'; }
uninstall='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall'
question=(--caption 'Versions Setup' --has 65535)

rm -rf "$work" && mkdir -p "$work" && cd "$work" || exit 1
drive_c=$prefix/drive_c
folder="$drive_c/Apps/Versions"
rm -rf "$folder" "$drive_c/Program Files/Versions"
for key in 'Versions Corp_5CVersions' 'Versions Corp_Versions' Versions; do timeout 60 "$emulator" reg delete "$uninstall\\$key" /f >/dev/null 2>&1; done

# Version 1 has old.txt and notes.txt, which version 2 drops; version 2 adds
# Docs\guide.txt, which version 3 drops.
mkdir -p v1 v2/Docs v3
for v in 1 2 3; do printf 'version %s\r\n' "$v" > "v$v/VERSION.TXT"; printf 'same\r\n' > "v$v/same.txt"; done
printf 'old\r\n' > v1/old.txt
printf 'notes\r\n' > v1/notes.txt
printf 'guide\r\n' > v2/Docs/guide.txt
pack() {  # pack OUTPUT VERSION [OPTION...]
  local output=$1 v=$2
  shift 2
  win "$bin/qstpack.exe" installer -o "$output" --tree "v$v=C:\\Program Files\\Versions" --name Versions \
    --publisher 'Versions Corp' --product-version "${version:-$v.0}" --language 0409 "$@" >make.log 2>&1 \
    || { fail "qstpack installer version $v"; cat make.log; exit 1; }
}
for v in 1 2 3; do pack "setup$v.exe" "$v"; done
version=3.0-beta.2 pack setup3-beta.exe 3
# Keyed as an install without an identity was: by the product's name.
pack setup1-by-name.exe 1 --id Versions
installs() {  # installs N ARGS...: setup N, silently, exit code 0
  local v=$1
  shift
  win "setup$v.exe" /s "/vinstall${v%%-*}.log" "$@" >/dev/null 2>&1
  local status=$?
  [ "$status" = 0 ] || { fail "version $v: exit code $status"; cat "install${v%%-*}.log"; }
}
version_is() { [ "$(tr -d '\r' < "$folder/VERSION.TXT" 2>/dev/null)" = "version $1" ]; }

installs 1-by-name '/D=C:\Apps\Versions'
version_is 1 || fail "version 1: not in C:\\Apps\\Versions"
reg_query "$uninstall\\Versions" | grep -q 'InstallLocation' || fail "version 1: not registered under its name"
printf 'my own notes\r\n' > "$folder/notes.txt"

installs 2
version_is 2 || fail "version 2: not installed over version 1 in its folder: $(grep -a 'installing into' install2.log)"
[ -e "$drive_c/Program Files/Versions" ] && fail "version 2: went to the default folder"
[ -e "$folder/old.txt" ] && fail "version 2: the file version 1 had and version 2 has not is still there"
[ "$(tr -d '\r' < "$folder/notes.txt")" = 'my own notes' ] || fail "version 2: the file the user changed is gone"
[ -f "$folder/Docs/guide.txt" ] || fail "version 2: its own file is missing"

installs 3
version_is 3 || fail "version 3: not installed over version 2: $(grep -a 'installing into' install3.log)"
[ -e "$folder/Docs" ] && fail "version 3: the folder only version 2 needed is still there: $(ls -R "$folder/Docs")"
[ -f "$folder/notes.txt" ] && [ -f "$folder/same.txt" ] || fail "version 3: removed more than the dropped files"
entries=$(reg_query "$uninstall" /s | grep -c 'DisplayName REG_SZ Versions$')
[ "$entries" = 1 ] || fail "version 3: $entries Add/Remove Programs entries"
values=$(reg_query "$uninstall\\Versions Corp_5CVersions")
echo "$values" | grep -qF 'DisplayVersion REG_SZ 3.0' || fail "version 3: the entry's version: $values"
echo "$values" | grep -qF 'InstallLocation REG_SZ C:\Apps\Versions' || fail "version 3: the entry's folder: $values"
snapshot() { (cd "$folder" && find . -type f -print0 | sort -z | xargs -0 md5sum); }
before=$(snapshot)

# An older version over a newer one: refused silently, untouched.
win setup1.exe /s /vdowngrade.log >/dev/null 2>&1
status=$?
[ "$status" = 8 ] || { fail "downgrade: exit code $status, not 8"; cat downgrade.log; }
grep -aq 'message (silent, not shown): A newer version of this product is installed (3.0)' downgrade.log \
  || fail "downgrade: the log does not say why"
[ "$(snapshot)" = "$before" ] || fail "downgrade: version 3 changed"

# Interactively: the question, No by default; No ends with 8.
(win setup1.exe /vasked.log >/dev/null 2>&1; echo $? > asked.status) &
run=$!
shows 'A newer version of this product is installed (3.0)' "${question[@]}" || fail "downgrade wizard: no question"
gd dump "${question[@]}" | grep -qx 'default 7' || fail "downgrade wizard: No is not the default: $(gd dump "${question[@]}")"
gd press 7 "${question[@]}"
wait "$run"
[ "$(cat asked.status)" = 8 ] || { fail "downgrade wizard: No gave exit code $(cat asked.status)"; cat asked.log; }
[ "$(snapshot)" = "$before" ] || fail "downgrade wizard: version 3 changed"
(win setup1.exe /vyes.log >/dev/null 2>&1; echo $? > yes.status) &
run=$!
gd press 6 "${question[@]}" --timeout 30000 || fail "downgrade wizard: no question to say Yes to"
gd wait --caption 'Versions Setup' --has 503 --timeout 30000 >/dev/null || fail "downgrade wizard: Yes brought no wizard"
gd press 1 --caption 'Versions Setup' --has 503
shows 'control 1 class=Button text=&Install' --caption 'Versions Setup' --has 503 || fail "downgrade wizard: no folder page"
shows 'control 510 class=Edit text=C:\\Apps\\Versions$' --caption 'Versions Setup' --has 503 \
  || fail "downgrade wizard: the folder page does not offer the installed folder"
gd press 1 --caption 'Versions Setup' --has 503
shows 'control 1 class=Button text=&Finish' --caption 'Versions Setup' --has 503 || fail "downgrade wizard: no finish page"
gd press 1 --caption 'Versions Setup' --has 503
wait "$run"
[ "$(cat yes.status)" = 0 ] || { fail "downgrade wizard: Yes gave exit code $(cat yes.status)"; cat yes.log; }
version_is 1 || fail "downgrade wizard: Yes did not install version 1"

# A pre-release comes after 1.0 and before 3.0; /allowdowngrade installs it
# over 3.0 all the same.
installs 3-beta
reg_query "$uninstall\\Versions Corp_5CVersions" | grep -qF 'DisplayVersion REG_SZ 3.0-beta.2' \
  || fail "pre-release: the entry's version: $(reg_query "$uninstall\\Versions Corp_5CVersions")"
installs 3
win setup3-beta.exe /s /vbeta-over-release.log >/dev/null 2>&1
status=$?
[ "$status" = 8 ] || { fail "pre-release over its release: exit code $status, not 8"; cat beta-over-release.log; }
installs 3-beta /allowdowngrade
grep -aq '/allowdowngrade: the newer version is replaced' install3.log || fail "/allowdowngrade: the log does not say so"
version_is 3 && reg_query "$uninstall\\Versions Corp_5CVersions" | grep -qF 'DisplayVersion REG_SZ 3.0-beta.2' \
  || fail "/allowdowngrade: the pre-release is not installed: $(cat install3.log)"

win "$folder/uninstall.exe" /s >/dev/null 2>&1 || fail "uninstall: exit code $?"
for i in $(seq 600); do [ -e "$folder/uninstall.exe" ] || break; sleep 0.1; done
rm -rf "$drive_c/Apps"

[ "$failures" = 0 ] && echo "versions under Wine: all checks passed"
exit $((failures > 0))
