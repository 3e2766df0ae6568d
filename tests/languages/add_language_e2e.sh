#!/usr/bin/env bash
# A publisher's own language, added the documented way: one file, named by
# its language identifier, built by resources/language-dll into its two
# libraries, which the programs that load them read back exactly (letters
# of any script, one outside the Basic Multilingual Plane, the shared
# dialogs, the names of every language), and the one command offers it by
# its own name. A file whose name is not a language identifier is refused
# with a message.
# Usage: add_language_e2e.sh WORKDIR EMULATOR BIN_DIR ICON
set -u
work=$1 emulator=$2 bin=$3 icon=$4
here=$(cd "$(dirname "$0")" && pwd)
top=$(cd "$here/../.." && pwd)
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
rm -rf "$work" && mkdir -p "$work" && cd "$work" || exit 1

sh "$top/resources/language-dll" "$here/fixtures/0408.rc" out "$icon" >build.log 2>&1 \
  || { fail "language-dll"; cat build.log; }
[ -f out/BOOT0408.DLL ] && [ -f out/SETUP0408.DLL ] || fail "the two libraries are missing: $(ls out)"

strings_of() { timeout 60 "$emulator" "$bin/language_strings.exe" "$@" </dev/null 2>&1 | tr -d '\r'; }
boot=$(strings_of out/BOOT0408.DLL 5 0x0419 0x0804 d1 d3 d4 d5)
expected_boot='5=ΣΦΑΛΜΑ B104: %s (%d)
1049=Русский
2052=简体中文
d1=yes
d3=yes
d4=yes
d5=yes'
[ "$boot" = "$expected_boot" ] || fail "BOOT0408.DLL holds: $boot"
setup=$(strings_of out/SETUP0408.DLL 1 100 105 101 d3)
expected_setup='1=Ελληνικά
100=Εγκατάσταση του %s
105=Ανα&ζήτηση...
101=
d3=no'
[ "$setup" = "$expected_setup" ] || fail "SETUP0408.DLL holds: $setup"
# The dialog's caption with the letter beyond the BMP, as a surrogate pair.
python3 - out/BOOT0408.DLL <<'PY' || fail "the welcome text is not in the wizard-look dialog as UTF-16"
import sys
data = open(sys.argv[1], 'rb').read()
sys.exit(0 if 'Καλώς ήρθατε 𝛀'.encode('utf-16-le') in data else 1)
PY

# Offered by the one command: SETUP.LNG names the language as its setup
# library does, in the file's code page.
mkdir -p rt product && cp "$bin/../runtime/"* out/*.DLL rt/ && printf 'x\r\n' >product/a.txt
win() { timeout 120 "$emulator" "$@" </dev/null >>tool.log 2>&1; }
win "$bin/qstpack.exe" installer -o setup.exe --runtime rt --tree 'product=C:\Program Files\Example' --name Example \
  --language 0409 --language 0408 --codepage 1253 || fail "qstpack installer: $(cat tool.log)"
win "$bin/qstpack.exe" extract setup.exe -C x SETUP.LNG || fail "qstpack extract: $(cat tool.log)"
grep -q $'^0408=\xC5\xEB\xEB\xE7\xED\xE9\xEA\xDC\r$' x/SETUP.LNG || fail "SETUP.LNG names it: $(cat -v x/SETUP.LNG)"

cp "$here/fixtures/0408.rc" greek.rc
sh "$top/resources/language-dll" greek.rc out "$icon" >refused.log 2>&1
[ $? = 2 ] && grep -q 'four hexadecimal digits' refused.log || fail "a file not named by its language is not refused: $(cat refused.log)"

[ "$failures" = 0 ] && echo "add_language: all passed"
exit $((failures > 0))
