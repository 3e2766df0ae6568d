#!/usr/bin/env bash
# What a standard user can write into a machine-wide install folder, under
# Wine: the install record uninstall.dat and the transaction journal
# ~kvsetup.journal, edited or planted, must change nothing outside the
# install's own files, and end with the documented exit code:
#   - a record line that breaks a name rule (device names in each kind of
#     line, a stream, "..", a superscript digit in UTF-8): uninstall.exe
#     exits 2 and removes nothing, and hangs on none;
#   - a record naming another product's shortcut, a shortcut of ours moved
#     out of the Start menu, or another product's registry key: the
#     uninstall removes the product (exit 0) and leaves those, and says so;
#   - a planted or damaged journal: an install into the folder exits 10
#     and writes nothing (the wizard says why), the uninstaller exits 2 and
#     removes nothing;
#   - an upgrade killed while it writes, then the uninstaller: it takes the
#     killed run back first, then removes everything (exit 0);
#   - a first install that fails leaves no entry (made early for the
#     journal's token).
# The other product is a real install beside ours, with its own shortcut
# and registry entry; "outside" is its folder, shortcut and entry, and a
# file beside the install folder.
# Usage: attack_records_e2e.sh WORKDIR EMULATOR BIN_DIR
set -u
work=$1 emulator=$2 bin=$3
prefix=${WINEPREFIX:?}
. "$(dirname "$0")/wizard_lib.sh"

rm -rf "$work" && mkdir -p "$work" && cd "$work" || exit 1
drive_c=$prefix/drive_c
programs='C:\ProgramData\Microsoft\Windows\Start Menu\Programs'
programs_unix="$drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs"
for name in ours other; do
  mkdir -p "$name/bin"
  cp "$bin/guidrive.exe" "$name/bin/app.exe"
  printf '%s\r\n' "$name" > "$name/read me.txt"
done
mkdir -p v2/bin && cp -r ours/. v2/ && printf 'version 2\r\n' > v2/VERSION.TXT
for i in 1 2 3 4 5 6; do head -c 20000 /dev/urandom > "v2/bin/part $i.dat"; done
pack() {  # OUTPUT TREE NAME [qstpack options]
  local out=$1 tree=$2 name=$3
  shift 3
  win "$bin/qstpack.exe" installer -o "$out" --tree "$tree=C:\\Program Files\\$name" --name "$name" \
    --language 0409 --shortcut "bin\\app.exe=$name App" "$@" >make.log 2>&1 || { fail "qstpack $out"; cat make.log; exit 1; }
}
pack ours.exe ours 'Attack Example'
pack other.exe other 'Other Example'
pack v2.exe v2 'Attack Example'
cp "$bin/kvsetup_paced.exe" paced-setup.exe
pack v2paced.exe v2 'Attack Example' --setup paced-setup.exe

target="$drive_c/Attack Test" wintarget='C:\Attack Test'
other="$drive_c/Other Test"
other_link="$programs\\Other Example App.lnk"
our_link_unix="$programs_unix/Attack Example App.lnk"
# silent NAME INSTALLER FOLDER CODE: a silent install, logged in NAME.log.
silent() {
  rm -f "$1.log"
  win "$2" /s "/v$1.log" "/D=$3" >/dev/null 2>&1
  [ "$(exit_of "$1.log")" = "$4" ] || { fail "$1: exit code $(exit_of "$1.log")"; cat "$1.log"; }
}
silent other other.exe 'C:\Other Test' 0
other_key=$(grep -a '^registry' "$other/uninstall.dat" | cut -f2 | tr -d '\r')
[ -n "$other_key" ] || fail "the other product has no registry entry"
printf 'beside\r\n' > "$drive_c/victim.txt"
mkdir -p "$drive_c/Elsewhere"
# What must never change: the other product, its shortcut and entry, a
# file beside the install folder and the folder of a planted link.
outside() {
  (cd "$drive_c" && find "Other Test" Elsewhere victim.txt -type f -print0 | sort -z | xargs -0 sha256sum)
  sha256sum "$programs_unix/Other Example App.lnk"
  reg_query "HKLM\\$other_key"
}
outside > outside.before
unchanged() { outside | cmp -s - outside.before || fail "$1: outside changed: $(outside | diff - outside.before | head -5)"; }
fresh() {  # a fresh install of ours, without what an earlier case left
  rm -rf "$target"
  rm -f "$our_link_unix"
  silent install ours.exe "$wintarget" 0
  our_key=$(grep -a '^registry' "$target/uninstall.dat" | cut -f2 | tr -d '\r')
  (cd "$target" && find . -printf '%y %p\n' | sort) > ours.tree
}
# uninstall NAME CODE [WHAT]: the uninstaller silently, logged in NAME.log, is to exit with CODE.
uninstall() {
  rm -f "$1.log"
  win "$target/uninstall.exe" /s "/v$1.log" >/dev/null 2>&1
  local status=$?
  [ "$status" = "$2" ] || { fail "${3:-$1}: uninstall exit code $status, not $2"; cat "$1.log"; }
}
untouched() { (cd "$target" && find . -printf '%y %p\n' | sort) | cmp -s - ours.tree || fail "$1: removed something of the install"; }

# Damaged records: each line alone makes the record damaged; nothing goes.
hash=0123456789abcdef
damaged_lines=(
  "file	$hash	CON"
  "file	$hash	NUL"
  "file	$hash	COM1"
  "file	$hash	bin\\AUX.txt"
  "file	$hash	bin\\COM$(printf '\xc2\xb9').txt"
  "file	$hash	bin\\app.exe:hidden"
  "file	$hash	..\\victim.txt"
  "folder	LPT1"
  "folder	..\\Other Test"
  "shortcut	$programs\\CON.lnk"
  "shortcut	C:\\Elsewhere\\..\\victim.lnk"
  "registry	Software\\Microsoft\\Windows\\CurrentVersion\\Run"
)
fresh
for i in "${!damaged_lines[@]}"; do
  line=${damaged_lines[$i]}
  cp "$target/uninstall.dat" record.saved
  printf '%s\r\n' "$line" >> "$target/uninstall.dat"
  uninstall "record-$i" 2 "record: $line"
  grep -aq "install record: line [0-9]* is not an item" "record-$i.log" || fail "record: $line: the log does not say why"
  untouched "record: $line"
  unchanged "record: $line"
  cp record.saved "$target/uninstall.dat"
done

# Another product's shortcut and entry listed in our record: the product
# goes, they stay, and the log says why.
fresh
cp "$our_link_unix" "$drive_c/Elsewhere/Attack Example App.lnk"
printf 'shortcut\t%s\r\nshortcut\t%s\r\n' "$other_link" 'C:\Elsewhere\Attack Example App.lnk' >> "$target/uninstall.dat"
outside > outside.before
uninstall foreign-items 0
unchanged "foreign shortcuts"
grep -aq 'shortcut left (it points outside the install folder): .*Other Example App.lnk' foreign-items.log \
  || fail "foreign shortcuts: the log does not say why the other product's shortcut stays"
grep -aq 'shortcut left (not in .*Elsewhere' foreign-items.log || fail "foreign shortcuts: the moved one is not named"
grep -aq 'shortcut removed: .*Attack Example App.lnk' foreign-items.log || fail "foreign shortcuts: ours not removed"
[ -e "$our_link_unix" ] && fail "foreign shortcuts: our own shortcut stays"
gone "$target" || fail "foreign shortcuts: the install was not removed"
rm -f "$drive_c/Elsewhere/Attack Example App.lnk"
outside > outside.before

fresh
other_id=$(grep -a '^id' "$other/uninstall.dat" | cut -f2 | tr -d '\r')
sed -i "s/^registry\t.*\r\$/registry\t${other_key//\\/\\\\}\r/" "$target/uninstall.dat"
uninstall foreign-key 0
unchanged "another product's key"
grep -aq 'registry entry left (it is not the key of' foreign-key.log || fail "another product's key: the log does not say so"
grep -aq 'registry entry removed' foreign-key.log && fail "another product's key: the log says an entry was removed"
gone "$target/uninstall.exe"
fresh
sed -i -e "s/^registry\t.*\r\$/registry\t${other_key//\\/\\\\}\r/" -e "s/^id\t.*\r\$/id\t${other_id//\\/\\\\}\r/" \
  "$target/uninstall.dat"
uninstall foreign-identity 0
unchanged "another product's key and identity"
grep -aq 'registry entry left (its install location is not this folder)' foreign-identity.log \
  || fail "another product's key and identity: the log does not say so"
gone "$target/uninstall.exe"
timeout 60 "$emulator" reg delete "HKLM\\$our_key" /f >/dev/null 2>&1

# Planted and damaged journals: an install into the folder stops with 10,
# the uninstaller with 2; neither writes nor removes a thing.
mkdir -p "$drive_c/Elsewhere/linked"
printf 'linked\r\n' > "$drive_c/Elsewhere/linked/victim.txt"
outside > outside.before
journals=(
  $'KVSETUP TRANSACTION 1\r\nstaging\t~kvsetup.1.staging\r\nadd\tread me.txt\r\nadd\tlinked\\victim.txt\r\n'
  $'KVSETUP TRANSACTION 1\r\ntoken\t0123456789abcdef0123456789abcdef\r\nstaging\t~kvsetup.1.staging\r\nadd\tbin\\app.exe\r\n'
  $'KVSETUP TRANSACTION 1\r\nstaging\t~kvsetup.1.staging\r\nreplace\tlinked\\victim.txt\tlinked\\victim.txt.1.qstold\r\ncomplete\r\n'
  $'KVSETUP TRANSACTION 1\r\nadd\t..\\victim.txt\r\n'
  $'not a journal at all\r\n'
)
for journal in "${journals[@]}"; do
  what="journal: $(printf '%s' "$journal" | sed -n 2p | tr -d '\r')"
  fresh
  ln -s "$drive_c/Elsewhere/linked" "$target/linked"
  printf '%s' "$journal" > "$target/~kvsetup.journal"
  (cd "$target" && find . -printf '%y %p\n' | sort) > ours.tree
  silent planted ours.exe "$wintarget" 10
  grep -aq 'kvsetup.journal' planted.log || fail "$what: the log does not name the journal"
  untouched "$what, install"
  unchanged "$what, install"
  cmp -s <(printf '%s' "$journal") "$target/~kvsetup.journal" || fail "$what: the journal changed"
  uninstall planted-uninstall 2
  untouched "$what, uninstall"
  unchanged "$what, uninstall"
  rm -f "$target/linked"
done
# The wizard says so in plain words, and ends with the same code.
fresh
printf '%s' "${journals[0]}" > "$target/~kvsetup.journal"
wizard=(--caption 'Attack Example Setup' --has 503)
box=(--caption 'Attack Example Setup' --has 65535)
rm -f planted-wizard.log
(win ours.exe /vplanted-wizard.log "/D=$wintarget" >/dev/null 2>&1) &
run=$!
gd wait "${wizard[@]}" --timeout 30000 >/dev/null || fail "journal, wizard: no window"
gd press 1 "${wizard[@]}"
shows 'control 1 class=Button text=&Install' "${wizard[@]}" || fail "journal, wizard: no folder page"
gd press 1 "${wizard[@]}"
gd dump "${box[@]}" --timeout 20000 | grep -q 'which Setup cannot prove to be its own' || fail "journal, wizard: no message says so"
gd press 1 "${box[@]}"
wait "$run"
[ "$(exit_of planted-wizard.log)" = 10 ] || { fail "journal, wizard: exit code $(exit_of planted-wizard.log)"; cat planted-wizard.log; }
cmp -s <(printf '%s' "${journals[0]}") "$target/~kvsetup.journal" || fail "journal, wizard: the journal changed"
rm -rf "$target"

# An upgrade killed while it writes (paused a second at each file), then
# the uninstaller: the killed run is taken back, then all is removed.
fresh
kill_while_writing v2paced.exe killed.log "$wintarget"
[ -e "$target/~kvsetup.journal" ] || fail "killed: no journal left to recover (killed too late?)"
uninstall after-kill 0
grep -aq 'did not complete' after-kill.log || fail "after a kill: the uninstaller did not take the killed run back"
gone "$target" || fail "after a kill: left $(find "$target" | head -5)"
reg_query "HKLM\\$our_key" | grep -q REG_ && fail "after a kill: the registry entry is still there"
[ -e "$our_link_unix" ] && fail "after a kill: the shortcut is still there"
unchanged "after a kill"

# A first install that fails takes back the entry it made for the journal's token.
rm -rf "$target" && mkdir -p "$target" && printf 'in the way\r\n' > "$target/bin"
silent failed ours.exe "$wintarget" 3
reg_query "HKLM\\$our_key" | grep -q REG_ && fail "a failed first install: its entry is left: $(reg_query "HKLM\\$our_key")"
rm -rf "$target"

rm -rf "$other" "$drive_c/Elsewhere" "$drive_c/victim.txt" "$programs_unix/Other Example App.lnk"
timeout 60 "$emulator" reg delete "HKLM\\$other_key" /f >/dev/null 2>&1
[ "$failures" = 0 ] && echo "edited records and planted journals under Wine: all checks passed"
exit $((failures > 0))
