#!/usr/bin/env bash
# Links put in the place of an install's folder, under Wine, against the
# built setup program (a host's symbolic link in the Wine drive shows as a
# reparse point):
#   - the uninstaller, with the install's bin folder replaced by a link to an
#     outside folder that holds files of the same names and content: nothing
#     outside is removed; exit 3 ("a part could not be removed"), the log
#     names each file left; the rest of the product goes;
#   - the rollback of an upgrade that was killed after moving a new file into
#     bin (its journal says so), bin replaced by such a link: the next run
#     puts back without removing anything outside, then refuses to install
#     through the link: exit 3.
# Usage: attack_links_e2e.sh WORKDIR EMULATOR BIN_DIR
set -u
work=$1 emulator=$2 bin=$3
. "$(dirname "$0")/wizard_lib.sh"

rm -rf "$work" && mkdir -p "$work" && cd "$work" || exit 1
mkdir -p v1/bin v2/bin
printf 'version 1\r\n' > v1/README.TXT
for i in 1 2 3; do head -c 5000 /dev/urandom > "v1/bin/part $i.dll"; done
cp -r v1/bin/. v2/bin/
printf 'version 2\r\n' > v2/README.TXT
head -c 5000 /dev/urandom > v2/bin/new.dll
for v in 1 2; do
  win "$bin/qstpack.exe" installer -o v$v.exe --tree "v$v=C:\\Program Files\\Link Example" --name 'Link Example' \
    --language 0409 >make.log 2>&1 || { fail "qstpack installer v$v"; cat make.log; exit 1; }
done

target="$prefix/drive_c/Link Attack"
wintarget='C:\Link Attack'
outside="$prefix/drive_c/Outside"
# silent NAME INSTALLER CODE: a silent install into the target, logged in NAME.log, is to exit with CODE.
silent() {
  rm -f "$1.log"
  win "$2" /s "/v$1.log" "/D=$wintarget" >/dev/null 2>&1
  [ "$(exit_of "$1.log")" = "$3" ] || { fail "$1: exit code $(exit_of "$1.log")"; cat "$1.log"; }
}
# attack FILES...: copies of the install's bin files (and FILES) outside,
# and bin replaced by a link to them.
attack() {
  rm -rf "$outside" && mkdir -p "$outside" && cp "$target"/bin/* "$outside"/ || return 1
  local file
  for file in "$@"; do cp "$file" "$outside"/; done
  snapshot "$outside" > outside.snapshot
  mv "$target/bin" bin.moved && ln -s "$outside" "$target/bin"
}
outside_as_it_was() {
  snapshot "$outside" | cmp -s - outside.snapshot || fail "$1: the outside folder changed: $(snapshot "$outside" | diff - outside.snapshot | head -5)"
}

# The uninstaller: bin is a link to the outside folder.
rm -rf "$target" bin.moved
silent install v1.exe 0
attack || fail "uninstall: cannot set up the link"
rm -f uninstall.log
win "$target/uninstall.exe" /s /vuninstall.log >/dev/null 2>&1
status=$?
[ "$status" = 3 ] || { fail "uninstall: exit code $status"; cat uninstall.log; }
outside_as_it_was uninstall
for i in 1 2 3; do
  grep -aq "cannot remove bin\\\\part $i.dll: a link or reparse point" uninstall.log \
    || fail "uninstall: the log does not name bin\\part $i.dll as left"
done
# The rest goes (the second run ends a moment after the first).
end=$((SECONDS + 60))
while [ -e "$target/README.TXT" ] || [ -e "$target/uninstall.exe" ]; do
  [ "$SECONDS" -lt "$end" ] || { fail "uninstall: the product's other files stay"; break; }
  sleep 0.1
done
[ -L "$target/bin" ] || fail "uninstall: the link was removed or replaced"

# An upgrade killed after it moved bin\new.dll in, as its journal lists it;
# then bin becomes a link to a folder with a new.dll of its own.
rm -rf "$target" bin.moved
silent install v1.exe 0
attack v2/bin/new.dll || fail "rollback: cannot set up the link"
mkdir "$target/~kvsetup.1.staging"
# The journal's token, as the killed run would have stored it in the
# product's entry: a journal is acted on only with it.
token=0123456789abcdef0123456789abcdef
printf 'KVSETUP TRANSACTION 1\r\ntoken\t%s\r\nstaging\t~kvsetup.1.staging\r\nadd\tbin\\new.dll\r\nadd\tbin\\part 1.dll\r\n' \
  "$token" > "$target/~kvsetup.journal"
win reg add 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Link Example' /v SetupJournalToken \
  /d "$token"$'\t'"$wintarget" /f >/dev/null 2>&1 || fail "rollback: cannot store the journal's token"
silent rollback v2.exe 3
grep -aq 'did not complete' rollback.log || fail "rollback: the journal was not found"
outside_as_it_was rollback
[ -e "$target/~kvsetup.1.staging" ] && fail "rollback: the staging folder stays"
[ -L "$target/bin" ] || fail "rollback: the link was removed or replaced"

[ "$failures" = 0 ] && echo "links in the install folder under Wine: all checks passed"
exit $((failures > 0))
