#!/usr/bin/env bash
# Products that meet under Wine, and the setup program's small input faults:
#   - colliding identities: --id 'Ident Corp_Alpha' and publisher "Ident
#     Corp" with name "Alpha" get two entries; neither install touches the
#     other's files or version;
#   - an earlier build's entry (keyed with '\' folded to '_'): found for an
#     upgrade when it is this product's, left alone when another identity
#     folded to the same key;
#   - two products in one folder: refused with exit 9, nothing written, the
#     log names the other product; the wizard names it and goes back to the
#     folder page;
#   - a forged per-user entry whose record lists files through links (to a
#     folder, which Wine shows as a reparse point, and to a file, which it
#     shows as the file): an upgrade never removes what they lead to;
#   - a file the upgrade would remove, held open by a Windows program: exit
#     7, nothing written;
#   - /D= with '/' and with "..": installed where it resolves, nothing made
#     where the unresolved path pointed;
#   - a folder where a file of the product must go: exit 3, the message
#     names that file;
#   - a product file named after a device (an installer device_entry.exe
#     makes, as qstpack refuses to): exit 4, nothing written.
# Each case checks that nothing of the other product changed.
# Usage: identity_e2e.sh WORKDIR EMULATOR BIN_DIR
set -u
work=$1 emulator=$2 bin=$3
prefix=${WINEPREFIX:?}
. "$(dirname "$0")/wizard_lib.sh"
reg() { timeout 60 "$emulator" reg "$@" 2>/dev/null | tr -d '\r' | sed 's/  */ /g'; }
hklm='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall'
hkcu='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall'
drive_c=$prefix/drive_c
apps=$drive_c/Ident
keys=('Ident Corp__Alpha' 'Ident Corp_5CAlpha' 'Ident Corp_Alpha' Beta 'Tools_5CGamma' 'Tools_Gamma' Delta)
forget() {
  for key in "${keys[@]}"; do reg delete "$hklm\\$key" /f >/dev/null; reg delete "$hkcu\\$key" /f >/dev/null; done
}

rm -rf "$work" "$apps" && mkdir -p "$work" "$apps" && cd "$work" || exit 1
forget
# pack OUTPUT NAME TREE [OPTION...]: TREE stored below C:\Program Files\NAME.
pack() {
  local out=$1 name=$2 tree=$3
  shift 3
  win "$bin/qstpack.exe" installer -o "$out" --tree "$tree=C:\\Program Files\\$name" --name "$name" \
    --language 0409 "$@" >make.log 2>&1 || { fail "qstpack installer $out"; cat make.log; exit 1; }
}
unchanged() {  # unchanged WHAT FOLDER SNAPSHOT
  snapshot "$2" | cmp -s - "$3" || fail "$1: $2 changed: $(snapshot "$2" | diff - "$3" | head -5)"
}
value() { reg query "$1" /v "$2" | grep -a " $2 " | sed "s/.* $2 REG_[A-Z_]* //"; }

# ---- colliding identities
mkdir -p alpha1 alpha2 rival
printf 'alpha 1\r\n' > alpha1/VERSION.TXT
printf 'alpha 2\r\n' > alpha2/VERSION.TXT
printf 'only alpha 1\r\n' > alpha1/old.txt
printf 'rival\r\n' > rival/VERSION.TXT
printf 'rival only\r\n' > rival/rival.txt
pack alpha1.exe Alpha alpha1 --publisher 'Ident Corp' --product-version 1.0
pack alpha2.exe Alpha alpha2 --publisher 'Ident Corp' --product-version 2.0
pack rival.exe Alpha rival --id 'Ident Corp_Alpha' --publisher Rival --product-version 2.0
silent rival rival.exe 0 '/D=C:\Ident\Rival'
snapshot "$apps/Rival" > rival.snapshot
silent alpha1 alpha1.exe 0 '/D=C:\Ident\Alpha'
unchanged "colliding ids" "$apps/Rival" rival.snapshot
[ "$(value "$hklm\\Ident Corp__Alpha" InstallLocation)" = 'C:\Ident\Rival' ] || fail "colliding ids: the --id product's entry changed"
[ "$(value "$hklm\\Ident Corp_5CAlpha" InstallLocation)" = 'C:\Ident\Alpha' ] || fail "colliding ids: Alpha has no entry of its own"
grep -aq 'previous install of Ident Corp\\Alpha: none' alpha1.log || fail "colliding ids: Alpha found another product's install"
[ -f "$apps/Alpha/old.txt" ] || fail "colliding ids: Alpha 1.0 not installed"

# An earlier build keyed Alpha by its identity with '\' folded to '_', the
# key Rival's --id has now: the entry moves there, the record names it.
move_entry() {  # move_entry HIVE FROM TO FOLDER: as an earlier build would have keyed it
  local hive=$1 from=$2 to=$3 folder=$4
  for name in DisplayName Publisher InstallLocation DisplayVersion; do
    local v
    v=$(value "$hive\\$from" "$name")
    [ -n "$v" ] && reg add "$hive\\$to" /v "$name" /t REG_SZ /d "$v" /f >/dev/null
  done
  reg delete "$hive\\$from" /f >/dev/null
  sed -i "s/^registry\t.*\r\$/registry\tSoftware\\\\Microsoft\\\\Windows\\\\CurrentVersion\\\\Uninstall\\\\$to\r/" \
    "$folder/uninstall.dat"
  grep -aq "^registry	.*\\\\$to" "$folder/uninstall.dat" || fail "move_entry: the record does not name $to"
}
reg delete "$hklm\\Ident Corp__Alpha" /f >/dev/null
move_entry "$hklm" 'Ident Corp_5CAlpha' 'Ident Corp_Alpha' "$apps/Alpha"
snapshot "$apps/Alpha" > alpha.snapshot
# Rival (--id 'Ident Corp_Alpha', which folds to that key too) leaves it alone.
silent rival-again rival.exe 0 '/D=C:\Ident\Rival'
unchanged "earlier key, another identity" "$apps/Alpha" alpha.snapshot
[ "$(value "$hklm\\Ident Corp_Alpha" InstallLocation)" = 'C:\Ident\Alpha' ] || fail "earlier key, another identity: Alpha's entry changed"
[ "$(value "$hklm\\Ident Corp__Alpha" InstallLocation)" = 'C:\Ident\Rival' ] || fail "earlier key, another identity: Rival not registered"
# Alpha 2.0 finds its entry there, upgrades in its folder and moves the entry to its own key.
snapshot "$apps/Rival" > rival.snapshot
silent alpha2 alpha2.exe 0
grep -aq 'previous install of Ident Corp\\Alpha: version 1.0 in C:\\Ident\\Alpha' alpha2.log || fail "earlier key, ours: not found"
[ "$(tr -d '\r' < "$apps/Alpha/VERSION.TXT")" = 'alpha 2' ] || fail "earlier key, ours: Alpha 2.0 not in its folder"
[ -e "$apps/Alpha/old.txt" ] && fail "earlier key, ours: the file Alpha 2.0 drops is still there"
[ "$(value "$hklm\\Ident Corp_5CAlpha" DisplayVersion)" = 2.0 ] || fail "earlier key, ours: no entry under its own key"
[ -z "$(value "$hklm\\Ident Corp_Alpha" DisplayName)" ] || fail "earlier key, ours: the earlier entry stays"
unchanged "earlier key, ours" "$apps/Rival" rival.snapshot

# ---- two products in one folder
mkdir -p beta
printf 'beta\r\n' > beta/VERSION.TXT
printf 'beta\r\n' > beta/old.txt
pack beta.exe Beta beta --product-version 1.0
snapshot "$apps/Alpha" > alpha.snapshot
silent beta-in-alpha beta.exe 9 '/D=C:\Ident\Alpha'
unchanged "one folder" "$apps/Alpha" alpha.snapshot
grep -aq "holds another product's install: Alpha" beta-in-alpha.log || fail "one folder: the log does not name Alpha"
[ -z "$(value "$hklm\\Beta" DisplayName)" ] || fail "one folder: Beta registered"
# The wizard names it and goes back to the folder page.
wizard=(--caption 'Beta Setup' --has 503)
box=(--caption 'Beta Setup' --has 65535)
(win beta.exe /vbeta-wizard.log '/D=C:\Ident\Alpha' >/dev/null 2>&1; echo $? > beta-wizard.status) &
run=$!
to_install "one folder, wizard"
gd dump "${box[@]}" --timeout 20000 | grep -q 'holds an installation of Alpha' || fail "one folder, wizard: the message does not name Alpha"
gd press 2 "${box[@]}"
shows 'control 1 class=Button text=&Install' "${wizard[@]}" || fail "one folder, wizard: not back on the folder page"
gd press 2 "${wizard[@]}"
wait "$run"
[ "$(cat beta-wizard.status)" = 1 ] || fail "one folder, wizard: exit code $(cat beta-wizard.status) after Cancel"
unchanged "one folder, wizard" "$apps/Alpha" alpha.snapshot

# ---- a forged per-user entry whose record lists files through links
mkdir -p delta1 delta2 victims/folder
printf 'delta\r\n' > delta1/VERSION.TXT
printf 'delta 2\r\n' > delta2/VERSION.TXT
pack delta2.exe Delta delta2 --scope user --product-version 2.0
printf 'not the product'"'"'s\r\n' > victims/file.txt
printf 'not the product'"'"'s either\r\n' > victims/folder/inside.txt
forged=$apps/Forged
mkdir -p "$forged"
cp delta1/VERSION.TXT "$forged/"
ln -s "$PWD/victims/file.txt" "$forged/linked.txt"
ln -s "$PWD/victims/folder" "$forged/sub"
fnv() { python3 -c 'import sys
h = 14695981039346656037
for b in open(sys.argv[1], "rb").read(): h = ((h ^ b) * 1099511628211) % (1 << 64)
print("%016x" % h)' "$1"; }
printf 'KVSETUP INSTALL RECORD 1\r\nproduct\tDelta\r\nscope\tuser\r\nregistry\tSoftware\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Delta\r\nfile\t%s\tVERSION.TXT\r\nfile\t%s\tlinked.txt\r\nfile\t%s\tsub\\inside.txt\r\n' \
  "$(fnv delta1/VERSION.TXT)" "$(fnv victims/file.txt)" "$(fnv victims/folder/inside.txt)" > "$forged/uninstall.dat"
reg add "$hkcu\\Delta" /v DisplayName /t REG_SZ /d Delta /f >/dev/null
reg add "$hkcu\\Delta" /v InstallLocation /t REG_SZ /d 'C:\Ident\Forged' /f >/dev/null
reg add "$hkcu\\Delta" /v DisplayVersion /t REG_SZ /d 1.0 /f >/dev/null
snapshot victims > victims.snapshot
silent forged delta2.exe 0
grep -aq 'previous install of Delta: version 1.0 in C:\\Ident\\Forged' forged.log || fail "forged: the entry was not taken as the previous install (the test forges it badly)"
unchanged "forged" victims victims.snapshot
[ -L "$forged/linked.txt" ] && [ -L "$forged/sub" ] || fail "forged: a link in the folder is gone"
grep -aq 'kept, changed since its install or reached through a link: linked.txt' forged.log || fail "forged: the log does not say why linked.txt stays"
grep -aq 'kept, gone or not a plain file of the install: sub\\inside.txt' forged.log || fail "forged: the log does not say why the file stays"

# ---- a file the upgrade would remove, held open
snapshot "$apps/Alpha" > alpha.snapshot
silent beta1 beta.exe 0 '/D=C:\Ident\Beta'
mkdir -p beta2 && printf 'beta 2\r\n' > beta2/VERSION.TXT
pack beta2.exe Beta beta2 --product-version 2.0
snapshot "$apps/Beta" > beta.snapshot
rm -f "$drive_c/ident-ready" "$drive_c/ident-release"
(win "$bin/file_holder.exe" 'C:\Ident\Beta\old.txt' 'C:\ident-ready' 'C:\ident-release' >/dev/null 2>&1) &
holder=$!
for _ in $(seq 600); do [ -e "$drive_c/ident-ready" ] && break; sleep 0.1; done
[ -e "$drive_c/ident-ready" ] || fail "held: the holder did not start"
silent held beta2.exe 7
grep -aq 'file in use: C:\\Ident\\Beta\\old.txt' held.log || fail "held: the log does not name the dropped file"
unchanged "held" "$apps/Beta" beta.snapshot
: > "$drive_c/ident-release"
wait "$holder"
silent released beta2.exe 0
[ -e "$apps/Beta/old.txt" ] && fail "released: the dropped file is still there"
unchanged "held, Beta" "$apps/Alpha" alpha.snapshot

# ---- /D= as deployment tools write it
silent slashes rival.exe 0 '/D=C:/Ident/Slashes/Rival'
[ -f "$apps/Slashes/Rival/rival.txt" ] || fail "slashes: not installed in C:\\Ident\\Slashes\\Rival"
grep -aq 'installing into C:\\Ident\\Slashes\\Rival' slashes.log || fail "slashes: the log does not name the folder with backslashes"
silent dots beta2.exe 0 '/D=C:\Ident\Unused\..\Dots\.\Beta'
[ -f "$apps/Dots/Beta/VERSION.TXT" ] || fail "dots: not installed in C:\\Ident\\Dots\\Beta"
[ -e "$apps/Unused" ] && fail "dots: C:\\Ident\\Unused was made"

# ---- a folder where a file of the product must go: the message names the file
mkdir -p "$apps/Blocked/rival.txt"
silent blocked rival.exe 3 '/D=C:\Ident\Blocked'
grep -aq 'Setup cannot write to C:\\Ident\\Blocked\\rival.txt' blocked.log || fail "blocked: the message does not name the file"
[ -e "$apps/Blocked/VERSION.TXT" ] && fail "blocked: a file was written"

# ---- a product file named after a device, which qstpack refuses to store
win "$bin/device_entry.exe" beta.exe devices.exe 'C:\Program Files\Beta\logs\COM1.log' >make.log 2>&1 \
  || { fail "device_entry"; cat make.log; }
snapshot "$apps" > apps.snapshot
silent devices devices.exe 4 '/D=C:\Ident\Devices'
grep -aq 'entry logs\\COM1.log: a device' devices.log || fail "device name: the log does not name the entry"
unchanged "device name" "$apps" apps.snapshot

forget
rm -rf "$apps"
[ "$failures" = 0 ] && echo "identities under Wine: all checks passed"
exit $((failures > 0))
