#!/usr/bin/env bash
# An installer cut into volumes (qstpack installer --split), under Wine:
#   - several volumes beside setup.exe, none above the size;
#   - installed silently: the files equal the product's;
#   - a volume missing: exit code 12, the log names its file, nothing
#     installed; with windows, Setup asks for it naming the file, Cancel
#     ends the same way, and Retry once the file is back goes on;
#   - a volume damaged, or another volume in its place: refused as a
#     damaged installer (exit code 4), nothing installed.
# Usage: split_e2e.sh WORKDIR EMULATOR BIN_DIR [SCREENSHOT]
# With SCREENSHOT, the question for the missing volume is saved there (PNG).
set -u
work=$1 emulator=$2 bin=$3 screenshot=${4:-}
. "$(dirname "$0")/wizard_lib.sh"
box=(--caption 'Split Example Setup' --has 65535)
wizard=(--caption 'Split Example Setup' --has 503)

rm -rf "$work" && mkdir -p "$work" && cd "$work" || exit 1
mkdir -p product/bin
head -c 3000000 /dev/urandom > product/bin/data.bin
head -c 700000 /dev/urandom > product/bin/more.bin
printf 'Split example\r\n' > "product/Read Me.txt"
win "$bin/qstpack.exe" installer -o setup.exe --tree 'product=C:\Program Files\Split Example' \
  --name 'Split Example' --language 0409 --split 1500K >make.log 2>&1 || { fail "qstpack installer --split"; cat make.log; exit 1; }
volumes=(setup.exe setup_*.DUV)
[ "${#volumes[@]}" -ge 3 ] || fail "only ${#volumes[@]} volumes: ${volumes[*]}"
for v in "${volumes[@]}"; do
  [ "$(stat -c %s "$v")" -le $((1500 * 1024)) ] || fail "$v is larger than --split"
done
mkdir -p kept && cp setup_*.DUV kept/

# install NAME FOLDER: a silent install of setup.exe into C:\NAME, its log NAME.log.
install() { rm -rf "$prefix/drive_c/$1"; rm -f "$1.log"; win setup.exe /s "/v$1.log" "/D=C:\\$1" >/dev/null 2>&1; }

install Whole
[ "$(exit_of Whole.log)" = 0 ] || { fail "silent: exit code $(exit_of Whole.log)"; cat Whole.log; }
diff -r -x uninstall.exe -x uninstall.dat -x uninstall.lng product "$prefix/drive_c/Whole" >/dev/null \
  || fail "silent: the installed files differ from the product"

# A volume missing.
mv setup_3.DUV away.DUV
install Missing
[ "$(exit_of Missing.log)" = 12 ] || { fail "missing volume: exit code $(exit_of Missing.log)"; cat Missing.log; }
grep -aq 'setup_3.DUV' Missing.log || fail "missing volume: the log does not name setup_3.DUV"
[ -e "$prefix/drive_c/Missing" ] && fail "missing volume: something was installed"

# With windows: the question names the file; Cancel ends the run.
rm -f asked.log
(win setup.exe /vasked.log '/D=C:\Asked' >/dev/null 2>&1) &
run=$!
if gd wait "${box[@]}" --timeout 30000 >/dev/null; then
  gd dump "${box[@]}" | grep -q 'setup_3.DUV' || fail "the question does not name setup_3.DUV: $(gd dump "${box[@]}")"
  [ -n "$screenshot" ] && import -window root "$screenshot" 2>/dev/null
  gd press 2 "${box[@]}"
else
  fail "no question for the missing volume"
fi
wait "$run"
[ "$(exit_of asked.log)" = 12 ] || { fail "asked, cancelled: exit code $(exit_of asked.log)"; cat asked.log; }
[ -e "$prefix/drive_c/Asked" ] && fail "asked, cancelled: something was installed"

# Retry once the file is back: the wizard comes (and is cancelled there).
rm -f retried.log
(win setup.exe /vretried.log '/D=C:\Retried' >/dev/null 2>&1) &
run=$!
gd wait "${box[@]}" --timeout 30000 >/dev/null || fail "retry: no question for the missing volume"
mv away.DUV setup_3.DUV
gd press 4 "${box[@]}"
gd wait "${wizard[@]}" --timeout 30000 >/dev/null || fail "retry: no wizard after the volume came back"
gd press 2 "${wizard[@]}"
wait "$run"
[ "$(exit_of retried.log)" = 1 ] || { fail "retry, then cancel: exit code $(exit_of retried.log)"; cat retried.log; }

# A damaged volume (its header), and another volume in the place of one.
damage() {  # damage WHAT: setup_2.DUV as WHAT says, installed, then put back
  install Damaged
  [ "$(exit_of Damaged.log)" = 4 ] || { fail "$1: exit code $(exit_of Damaged.log)"; cat Damaged.log; }
  [ -e "$prefix/drive_c/Damaged" ] && fail "$1: something was installed"
  cp kept/setup_2.DUV setup_2.DUV
}
printf 'X' | dd of=setup_2.DUV bs=1 seek=20 conv=notrunc 2>/dev/null
damage "a damaged header"
cp setup_3.DUV setup_2.DUV
damage "volume 3 in the place of 2"

install Again
[ "$(exit_of Again.log)" = 0 ] || { fail "after the faults: exit code $(exit_of Again.log)"; cat Again.log; }

[ "$failures" = 0 ] && echo "split installer end to end: all passed"
exit "$failures"
