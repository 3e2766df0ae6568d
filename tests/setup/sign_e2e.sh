#!/usr/bin/env bash
# Signing end to end, under Wine, with a throwaway certificate:
#   - installer --sign runs the command on the setup program, the
#     uninstaller and the installer; each verifies (osslsigncode verify
#     against the certificate), also uninstall.exe in the install folder
#     after a silent machine-wide install: the setup program copies it
#     byte for byte, asking for administrator rights; then it uninstalls;
#     per user, the signed setup program is the uninstaller, unchanged;
#   - a failing command stops the tool with exit 8 naming the command and
#     the file, and leaves no installer and no folder of its own behind;
#   - a setup program signed already, given as a runtime file: packed as
#     it is (still verifies) and, installed per user, copied unchanged as
#     the uninstaller; a machine-wide uninstaller made from it is signed
#     anew; without --sign the machine-wide one, and --icon on it, are
#     refused (exit 3).
# Usage: sign_e2e.sh WORKDIR EMULATOR BIN_DIR
set -u
work=$1 emulator=$2 bin=$3
prefix=${WINEPREFIX:?}
. "$(dirname "$0")/wizard_lib.sh"
for tool in osslsigncode openssl winepath; do
  command -v "$tool" >/dev/null || { echo "SKIP: no $tool"; exit 77; }
done

rm -rf "$work" && mkdir -p "$work" && cd "$work" || exit 1
mkdir -p product/bin
cp "$bin/guidrive.exe" "product/bin/Example Tool.exe"
printf 'Example 1.0\r\n' > product/readme.txt
openssl req -x509 -newkey rsa:2048 -nodes -keyout key.pem -out cert.pem -days 2 -subj '/CN=Example Test Signer' \
  -addext 'extendedKeyUsage=codeSigning' >openssl.log 2>&1 || { cat openssl.log; exit 1; }
# The signing command: qstpack.exe starts it without a shell and hands it
# the file's path ("Z:\..." or relative to the current folder). Wine gives
# no handle to wait on for a Unix program, so sign_bridge.exe starts the
# script and waits for the status it writes beside the file.
cat > sign.sh <<SCRIPT
#!/bin/sh
file=\$(printf '%s' "\$1" | sed 's|^[A-Za-z]:||; s|\\\\|/|g')
echo "\$file" >> "$work/signed.list"
osslsigncode sign -certs "$work/cert.pem" -key "$work/key.pem" -n Example -in "\$file" -out "\$file.signed" >/dev/null \
  && mv "\$file.signed" "\$file"
echo \$? > "\$file.status.part" && mv "\$file.status.part" "\$file.status"
SCRIPT
cat > refuse.sh <<'SCRIPT'
#!/bin/sh
file=$(printf '%s' "$1" | sed 's|^[A-Za-z]:||; s|\\|/|g')
echo refused >&2
echo 5 > "$file.status.part" && mv "$file.status.part" "$file.status"
SCRIPT
chmod +x sign.sh refuse.sh
bridge=$(winepath -w "$bin/sign_bridge.exe" 2>/dev/null | tr -d '\r')
sign="$bridge $(winepath -w "$work/sign.sh" 2>/dev/null | tr -d '\r') {}"
refuse="$bridge $(winepath -w "$work/refuse.sh" 2>/dev/null | tr -d '\r') {}"
verified() { osslsigncode verify -CAfile cert.pem -in "$1" >/dev/null 2>&1; }
manifest_of() { wrestool -x --raw --type=24 "$1" 2>/dev/null; }
pack() {
  local output=$1
  shift
  win "$bin/qstpack.exe" installer -o "$output" --tree 'product=C:\Program Files\Example' --name Example \
    --language 0409 "$@" >make.log 2>&1
}
# extracted INSTALLER NAME: the bare entry NAME of the installer, into out/.
extracted() {
  rm -rf out && mkdir out
  win "$bin/qstpack.exe" extract "$1" "$2" -C out >/dev/null 2>&1 || fail "$1: cannot extract $2"
}
drive_c=$prefix/drive_c
folder="$drive_c/Program Files/Example"

# Machine scope: everything signed, installed, verified, uninstalled.
rm -f signed.list
pack machine.exe --sign "$sign" --publisher 'Example Corp'
status=$?
[ "$status" = 0 ] || { fail "machine: qstpack exit code $status"; cat make.log; }
[ "$(wc -l < signed.list 2>/dev/null)" = 3 ] || fail "machine: signed other than three files: $(cat signed.list)"
verified machine.exe || fail "machine: the installer does not verify"
for entry in KVSETUP.EXE UNINSTA.EXE; do
  extracted machine.exe "$entry"
  verified "out/$entry" || fail "machine: $entry in the installer does not verify"
done
cp out/UNINSTA.EXE packed-uninstaller.exe
compgen -G ".*.signing-*" >/dev/null && fail "machine: the folder for signing is still there"
rm -rf "$folder"
win machine.exe /s /vsilent.log >/dev/null 2>&1
status=$?
[ "$status" = 0 ] || { fail "machine: install exit code $status"; cat silent.log; }
grep -aq 'the uninstaller: UNINSTA.EXE of the installer' silent.log || fail "machine: the log names no packed uninstaller"
cmp -s "$folder/uninstall.exe" packed-uninstaller.exe || fail "machine: uninstall.exe is not the packed one byte for byte"
verified "$folder/uninstall.exe" || fail "machine: uninstall.exe does not verify"
manifest_of "$folder/uninstall.exe" | grep -q 'level="requireAdministrator" ' || fail "machine: uninstall.exe does not ask for rights"
win "$folder/uninstall.exe" /s /vuninstall.log >/dev/null 2>&1
status=$?
[ "$status" = 0 ] || { fail "uninstall: exit code $status"; cat uninstall.log; }
gone "$folder" || fail "uninstall: left $(find "$folder" | head -5)"

# Per user: no uninstaller of its own in the installer; the signed setup
# program copies itself unchanged and still verifies there.
pack user-signed.exe --scope user --sign "$sign"
status=$?
[ "$status" = 0 ] || { fail "user: qstpack exit code $status"; cat make.log; }
win "$bin/qstpack.exe" list user-signed.exe 2>/dev/null | grep -q UNINSTA.EXE && fail "user: the installer carries an uninstaller"
win user-signed.exe /s /vuser-signed.log >/dev/null 2>&1 || { fail "user: install exit code $?"; cat user-signed.log; }
user_folder=$(ls -d "$drive_c"/users/*/AppData/Local/Programs/Example 2>/dev/null | head -1)
verified "$user_folder/uninstall.exe" || fail "user: uninstall.exe does not verify"
win "$user_folder/uninstall.exe" /s >/dev/null 2>&1 || fail "user: uninstall exit code $?"
gone "$user_folder" || fail "user: the uninstall left $(find "$user_folder" | head -5)"

# A command that fails: exit 8, named, nothing left.
rm -f failed.exe
pack failed.exe --sign "$refuse"
status=$?
[ "$status" = 8 ] || fail "failing command: exit code $status, not 8"
grep -q 'command failed on .*KVSETUP.EXE (exit status 5)' make.log && grep -qF 'refuse.sh' make.log \
  || fail "failing command: the message names not the command and the file: $(cat make.log)"
[ -e failed.exe ] && fail "failing command: an installer was written"
compgen -G ".*.signing-*" >/dev/null && fail "failing command: the folder for signing is still there"

# A setup program signed already, as a runtime file.
mkdir -p runtime-signed
osslsigncode sign -certs cert.pem -key key.pem -n Example -in "$bin/../runtime/KVSETUP.EXE" \
  -out runtime-signed/KVSETUP.EXE >/dev/null || fail "cannot sign the runtime's setup program"
given=runtime-signed/KVSETUP.EXE
pack user.exe --scope user --publisher 'Example Corp' "$given"
status=$?
[ "$status" = 0 ] || { fail "signed runtime, user: qstpack exit code $status"; cat make.log; }
extracted user.exe KVSETUP.EXE
cmp -s out/KVSETUP.EXE "$given" || fail "signed runtime, user: KVSETUP.EXE is not the signed program as given"
pack machine2.exe --sign "$sign" "$given"
status=$?
[ "$status" = 0 ] || { fail "signed runtime, machine: qstpack exit code $status"; cat make.log; }
extracted machine2.exe KVSETUP.EXE
cmp -s out/KVSETUP.EXE "$given" || fail "signed runtime, machine: KVSETUP.EXE is not the signed program as given"
extracted machine2.exe UNINSTA.EXE
verified out/UNINSTA.EXE || fail "signed runtime, machine: the uninstaller does not verify"
manifest_of out/UNINSTA.EXE | grep -q 'level="requireAdministrator" ' || fail "signed runtime, machine: the uninstaller does not ask for rights"
convert -size 16x16 xc:'#2060c0' brand.ico
for what in 'machine without --sign' '--icon'; do
  options=()
  [ "$what" = --icon ] && options=(--scope user --icon brand.ico)
  pack refused.exe "${options[@]}" "$given"
  status=$?
  [ "$status" = 3 ] || fail "signed runtime, $what: exit code $status, not 3"
  grep -q 'KVSETUP.EXE is signed' make.log || fail "signed runtime, $what: the message: $(cat make.log)"
done
# Installed per user: the setup program signed as given runs, and leaves
# its own signed copy as the uninstaller.
win user.exe /s /vuser.log >/dev/null 2>&1
status=$?
[ "$status" = 0 ] || { fail "signed runtime, user: install exit code $status"; cat user.log; }
user_folder=$(ls -d "$drive_c"/users/*/AppData/Local/Programs/Example 2>/dev/null | head -1)
if [ -n "$user_folder" ]; then
  cmp -s "$user_folder/uninstall.exe" "$given" || fail "signed runtime, user: uninstall.exe is not the signed program"
  verified "$user_folder/uninstall.exe" || fail "signed runtime, user: uninstall.exe does not verify"
  win "$user_folder/uninstall.exe" /s >/dev/null 2>&1 || fail "signed runtime, user: uninstall exit code $?"
  gone "$user_folder" || fail "signed runtime, user: the uninstall left $(find "$user_folder" | head -5)"
else
  fail "signed runtime, user: not installed"
fi

[ "$failures" = 0 ] && echo "signing under Wine: all checks passed"
exit $((failures > 0))
