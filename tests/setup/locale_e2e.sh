#!/usr/bin/env bash
# A product whose names hold accented Latin letters, packed in code page
# 1252, installed on systems whose ANSI code page is another one: Cyrillic
# (1251), Greek (1253), Japanese (932, where a trail byte can be a
# backslash) and Simplified Chinese (936). Every name lands exactly as the
# publisher wrote it, in the folder the package stores it under, and the
# wizard's caption shows the product's name exactly.
# Usage: locale_e2e.sh WORKDIR EMULATOR BIN_DIR
set -u
work=$1 emulator=$2 bin=$3
prefix=${WINEPREFIX:?}
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
win() { timeout 120 "$emulator" "$@" </dev/null; }
gd() { timeout 60 "$emulator" "$bin/guidrive.exe" "$@" </dev/null 2>/dev/null | tr -d '\r'; }
exit_of() { grep -a 'exit code' "$1" | tail -1 | sed 's/.*exit code //' | tr -d '\r'; }

rm -rf "$work" && mkdir -p "$work" && cd "$work" || exit 1
# Wine takes the system's code page from the Unix locale; the locales are
# made here, so that the machine needs none of them installed.
mkdir -p locales
for locale in ru_RU el_GR ja_JP zh_CN; do
  localedef -i "$locale" -f UTF-8 "locales/$locale.UTF-8" 2>/dev/null || fail "localedef $locale"
done

mkdir -p "product/Handbuch für Anwender" "product/Ñandú tools"
printf 'read me\r\n' > "product/Read Me – Café.txt"
printf 'chapter\r\n' > "product/Handbuch für Anwender/Kapitel 1 – Überblick.txt"
head -c 5000 /dev/urandom > "product/Ñandú tools/Ñandú.dat"
name='Café Crème Studio'
win "$bin/qstpack.exe" installer -o setup.exe --tree "product=C:\\Program Files\\$name" --name "$name" \
  --language 0409 >make.log 2>&1 || { fail "qstpack installer"; cat make.log; exit 1; }

target="$prefix/drive_c/Program Files/$name"
for locale in ru_RU el_GR ja_JP zh_CN; do
  export LOCPATH=$work/locales LC_ALL=$locale.UTF-8
  rm -rf "$target"; rm -f "$locale.log"
  win setup.exe /s "/v$locale.log" >/dev/null 2>&1
  [ "$(exit_of "$locale.log")" = 0 ] || { fail "$locale: exit code $(exit_of "$locale.log")"; cat "$locale.log"; }
  diff -r -x uninstall.exe -x uninstall.dat -x uninstall.lng product "$target" >/dev/null || fail "$locale: the installed names differ: $(cd "$prefix/drive_c/Program Files" && find . -newer "$work/make.log" | head -5)"

  # The wizard's caption, read back as Unicode.
  (win setup.exe >/dev/null 2>&1) &
  run=$!
  title=$(gd title --has 503 --timeout 30000)
  [ "$title" = "$name Setup" ] || fail "$locale: the wizard's caption is '$title'"
  [ "$locale" = ja_JP ] && import -window root "$work/wizard-$locale.png" 2>/dev/null
  gd press 2 --has 503 >/dev/null
  gd press 6 --class '#32770' --has 65535 --timeout 20000 >/dev/null || fail "$locale: no question on Cancel"
  wait "$run"
done
unset LOCPATH LC_ALL

[ "$failures" = 0 ] && echo "locales: all checks passed"
exit $((failures > 0))
