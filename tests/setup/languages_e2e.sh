#!/usr/bin/env bash
# The customer's language from end to end, in French, Russian and Japanese,
# each under a system locale of its own (Japanese: code page 932), from one
# installer that offers the three:
#   - a silent install with /l<key> names the language in its log and
#     leaves the uninstaller that language's texts (uninstall.lng);
#   - the wizard's welcome, licence, folder, progress and finish pages show
#     that language's texts, word for word as its .rc file writes them;
#   - the uninstaller asks and reports in that language.
# The expected texts are read from resources/languages/<key>.rc.
# Usage: languages_e2e.sh WORKDIR EMULATOR BIN_DIR
set -u
work=$1 emulator=$2 bin=$3
. "$(dirname "$0")/wizard_lib.sh"
sources=$(cd "$(dirname "$0")/../../resources/languages" && pwd)
runtime=$bin/../runtime

# key, system locale, its ANSI code page (guidrive reads texts in it).
languages=(
  "040C fr_FR CP1252"
  "0419 ru_RU CP1251"
  "0411 ja_JP CP932"
)

rm -rf "$work" && mkdir -p "$work/product" "$work/locales" && cd "$work" || exit 1
printf 'read me\r\n' >product/readme.txt
printf 'Licence of the example.\r\n' >licence.txt
keys=()
for row in "${languages[@]}"; do
  read -r key locale _ <<<"$row"
  localedef -i "$locale" -f UTF-8 "locales/$locale.UTF-8" 2>/dev/null || fail "localedef $locale"
  keys+=(--language "$key")
done
# setup.exe for the silent install, paced.exe (the test build, which can
# pause at a file) to hold the wizard on its progress page.
cp "$bin/kvsetup_paced.exe" paced-setup.exe
for installer in setup paced; do
  setup=()
  [ "$installer" = paced ] && setup=(--setup paced-setup.exe)
  win "$bin/qstpack.exe" installer -o "$installer.exe" --runtime "$runtime" "${setup[@]}" --license licence.txt \
    --tree 'product=C:\Program Files\Polyglot' --name Polyglot "${keys[@]}" >make.log 2>&1 \
    || { fail "qstpack installer ($installer)"; cat make.log; exit 1; }
done
target="$prefix/drive_c/Program Files/Polyglot"

# text ID: the language's text ID (TEXT_...) as its .rc file has it, the
# product's name for its first %s, up to its first line break.
text() {
  local line
  line=$(sed -n "s/^ *$1 \"\(.*\)\"\$/\1/p" "$sources/$key.rc")
  line=${line//\\\\/\\}
  line=${line/\%s/Polyglot}
  printf '%s' "${line%%\\n*}"
}
# shown DUMP ID TEXT: control ID's text (its first line) in the dump is TEXT.
shown() { sed -n "s/^control $2 class=[^ ]* text=//p" <<<"$1" | grep -qxF -- "$3"; }
# screen WHAT ID:TEXT_ID...: waits until the window of $window shows each
# control with the language's text. Only the page shown sets the texts
# waited for (the title, the buttons), so a hidden control of another page
# cannot pass for it.
screen() {
  local what=$1 end=$((SECONDS + 60)) dump pair missing
  shift
  while :; do
    dump=$(gd dump "${window[@]}" | iconv -c -f "$codepage" -t UTF-8)
    missing=
    for pair in "$@"; do
      shown "$dump" "${pair%%:*}" "$(text "${pair#*:}")" || { missing=$pair; break; }
    done
    [ -z "$missing" ] && return 0
    [ "$SECONDS" -lt "$end" ] || { fail "$key $what: no $missing ($(text "${missing#*:}")) in: $dump"; return 1; }
  done
}
# caption WHAT TEXT_ID: the window's caption, read as Unicode.
caption() {
  local title
  title=$(gd title "${window[@]}" --timeout 30000)
  [ "$title" = "$(text "$2")" ] || fail "$key $1: the caption is '$title'"
}

silent_install() {
  rm -f "silent-$key.log"
  win setup.exe /s "/l$key" "/vsilent-$key.log" >/dev/null 2>&1
  [ "$(exit_of "silent-$key.log")" = 0 ] || { fail "$key silent: exit code $(exit_of "silent-$key.log")"; cat "silent-$key.log"; }
  grep -aq "language $key resolved from the option /l" "silent-$key.log" || fail "$key silent: the log names no language $key"
  grep -aq "extracted SETUP$key.DLL as SETUPLNG.DLL" "silent-$key.log" || fail "$key silent: not the texts of $key"
  cmp -s "$target/uninstall.lng" "$runtime/SETUP$key.DLL" || fail "$key silent: uninstall.lng is not SETUP$key.DLL"
}

wizard_install() {
  rm -f "wizard-$key.log"
  (KVSETUP_TEST_DELAY_MS=4000 KVSETUP_TEST_DELAY_FILES=1 win paced.exe "/l$key" "/vwizard-$key.log" >/dev/null 2>&1) &
  local run=$! window=(--has 503)
  gd wait "${window[@]}" --timeout 30000 >/dev/null || fail "$key wizard: no window"
  caption wizard TEXT_CAPTION
  screen welcome 503:TEXT_WELCOME_TITLE 504:TEXT_WELCOME 1:TEXT_NEXT 2:TEXT_CANCEL && gd press 1 "${window[@]}"
  screen licence 503:TEXT_LICENSE_TITLE 541:TEXT_ACCEPT 1:TEXT_NEXT 12:TEXT_BACK \
    && gd click 541 "${window[@]}" && gd press 1 "${window[@]}"
  screen folder 503:TEXT_FOLDER_TITLE 504:TEXT_FOLDER 511:TEXT_BROWSE 1:TEXT_INSTALL_BUTTON 12:TEXT_BACK \
    && gd press 1 "${window[@]}"
  screen progress 503:TEXT_PROGRESS_TITLE 504:TEXT_PROGRESS 2:TEXT_CANCEL
  screen finish 503:TEXT_FINISH_TITLE 504:TEXT_FINISH 1:TEXT_FINISH_BUTTON && gd press 1 "${window[@]}"
  wait "$run"
  [ "$(exit_of "wizard-$key.log")" = 0 ] || fail "$key wizard: exit code $(exit_of "wizard-$key.log")"
  cmp -s "$target/uninstall.lng" "$runtime/SETUP$key.DLL" || fail "$key wizard: uninstall.lng is not SETUP$key.DLL"
}

uninstall() {
  rm -f "uninstall-$key.log"
  (win "$target/uninstall.exe" "/vuninstall-$key.log" >/dev/null 2>&1) &
  local run=$! window=(--class '#32770' --has 65535)
  caption uninstaller TEXT_UNINSTALL_CAPTION
  screen question 65535:TEXT_UNINSTALL_QUESTION && gd press 6 "${window[@]}"
  screen report 65535:TEXT_UNINSTALLED && gd press 2 "${window[@]}"
  wait "$run" || fail "$key uninstall: exit code $?"
  gone "$target" || fail "$key uninstall: left $(find "$target" | tr '\n' ' ')"
  grep -aq "uninstall texts: the install's language" "uninstall-$key.log" || fail "$key uninstall: not the install's texts"
}

for row in "${languages[@]}"; do
  read -r key locale codepage <<<"$row"
  export LOCPATH=$work/locales
  export LC_ALL=$locale.UTF-8 2>/dev/null # (bash, which does not read LOCPATH, would warn)
  rm -rf "$target"
  wizard_install
  uninstall
  silent_install
  win "$target/uninstall.exe" /s >/dev/null 2>&1
  gone "$target" || fail "$key: the silent uninstall left $target"
done
unset LOCPATH LC_ALL

[ "$failures" = 0 ] && echo "languages: all checks passed"
exit $((failures > 0))
