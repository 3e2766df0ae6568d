#!/usr/bin/env bash
# The bootstrap's texts in the language's own script whatever the system's
# code page: on a Western system (code page 1252) a Japanese and a Russian
# run show the progress window and message B104 (a setup program's command
# line that does not fit) in their script, read back as UTF-16 and compared
# with the language file's text; the language dialog lists no "?" on a
# Western and on a Japanese system. Screenshots are left in WORKDIR.
# Usage: boot_texts_e2e.sh WORKDIR EMULATOR BIN_DIR RUNTIME_DIR SOURCE_DIR
set -u
work=$1 emulator=$2 bin=$3 runtime=$4 source=$5
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
gd() { timeout 60 "$emulator" "$bin/guidrive.exe" "$@" </dev/null 2>/dev/null | tr -d '\r'; }
# A define of a language file (UTF-8), up to its first string break.
text_of() { sed -n "s/^#define $2 \"\\([^\"\\\\]*\\).*/\\1/p" "$1"; }
file_of() { [ "$1" = 0409 ] && echo "$source/resources/language/english.rc" || echo "$source/resources/languages/$1.rc"; }

rm -rf "$work" && mkdir -p "$work/locales" "$work/product" && cd "$work" || exit 1
for locale in en_US ja_JP; do
  localedef -i "$locale" -f UTF-8 "locales/$locale.UTF-8" 2>/dev/null || fail "localedef $locale"
done
export LOCPATH=$work/locales
export LC_ALL=en_US.UTF-8
printf 'data\r\n' >product/readme.txt
pack() {
  local out=$1; shift
  timeout 120 "$emulator" "$bin/qstpack.exe" installer -o "$out" --runtime "$runtime" --name Example \
    --tree 'product=C:\Program Files\Example' --language 0409 --language 040C --language 0411 --language 0419 \
    "$@" </dev/null >>make.log 2>&1 || fail "qstpack installer $out"
}
pack setup.exe
# Windows links its dialog fonts to fonts of other scripts (FontLink
# SystemLink); Wine's prefix links them to fonts the host lacks. For the
# pictures only: a host font with Japanese, when there is one.
cjk=$(fc-list ':lang=ja' file 2>/dev/null | head -1 | sed 's/: *$//')
if [ -n "$cjk" ]; then
  face=$(fc-query -i 0 -f '%{family[0]}' "$cjk" 2>/dev/null | head -1)
  for font in Tahoma 'MS Sans Serif'; do
    timeout 60 "$emulator" reg add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\FontLink\SystemLink' /v "$font" \
      /t REG_MULTI_SZ /d "${cjk##*/},$face" /f </dev/null >/dev/null 2>&1
  done
fi
pack setup-1251.exe --codepage 1251

# The progress window and the message, in Japanese and Russian on code page
# 1252: the message box stands below the progress window for the picture.
long=$(printf 'x%.0s' $(seq 600))
for key in 0411 0419; do
  ( timeout 120 "$emulator" setup.exe "/l$key" "$long" </dev/null >/dev/null 2>&1 ) &
  run=$!
  box=(--class '#32770' --has 65535)
  if gd wait "${box[@]}" --timeout 60000 >/dev/null; then
    message=$(gd title 65535 "${box[@]}")
    expected=$(text_of "$(file_of $key)" T_LAUNCH_FAILED)
    [ -n "$expected" ] && [ "${message#"$expected"}" != "$message" ] || fail "$key: the message reads '$message'"
    progress=$(gd title 101 --has 102)
    expected=$(text_of "$(file_of $key)" T_PREPARING)
    [ "$progress" = "${expected/\%s/Example }" ] || fail "$key: the progress window reads '$progress'"
    gd move 300 480 "${box[@]}" >/dev/null
    sleep 1
    import -window root -trim +repage "boot-$key.png" 2>/dev/null
    gd press 2 "${box[@]}" >/dev/null
  else
    fail "$key: no message B104"
  fi
  wait "$run"
done

# The language dialog: every name shown, from the file where the system's
# code page holds it, else from the language library (names.rc).
dialog() {  # LOCALE INSTALLER EXPECTED-NAME...
  local locale=$1 installer=$2; shift 2
  ( LC_ALL=$locale.UTF-8 timeout 120 "$emulator" "$installer" </dev/null >/dev/null 2>&1 ) &
  local run=$!
  local entries
  entries=$(LC_ALL=$locale.UTF-8 gd entries 101 --has 101 --timeout 60000)
  for name in "$@"; do
    grep -qxF "$name" <<<"$entries" || fail "$locale $installer: no '$name' in the list: $(echo $entries)"
  done
  grep -q '?' <<<"$entries" && fail "$locale $installer: a name with '?': $(echo $entries)"
  sleep 1
  LC_ALL=$locale.UTF-8 import -window root -trim +repage "language-$locale-$installer.png" 2>/dev/null
  LC_ALL=$locale.UTF-8 gd press 2 --has 101 >/dev/null
  wait "$run"
}
dialog en_US setup-1251.exe English Русский
dialog ja_JP setup.exe English Français

[ "$failures" = 0 ] && echo "boot texts: all checks passed"
exit $((failures > 0))
