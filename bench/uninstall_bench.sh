#!/usr/bin/env bash
# The silent install and uninstall of a product of many small files under
# Wine, ours beside NSIS's (and an earlier build's setup program), measured
# in turns in the same run: where the per-file cost of the setup program
# and its uninstaller shows most, apart from decoding (the files are small).
# The product: 5,000 files of 100 to 8,000 bytes in 730 folders four deep
# (10 × 8 × 8, 7 files in each deepest folder, 5 in each middle one), made
# once in the build folder and kept.
# Each round installs ours and uninstalls it (until the install folder is
# gone: the uninstaller's copy in TEMP removes the last of it after the
# first run ended), then the same with QST_OLD_RUNTIME's setup program (the
# runtime folder of an earlier build) when it is set, then NSIS's zlib
# installer and its uninstaller (run in place with _?=, which waits for it).
# Each round prints its times, its ratios (ours ÷ NSIS, ours ÷ the earlier
# build) and the load average beside them; the end, the median of each.
# Run inside a Wine session (. scripts/lib.sh; start_session).
#   uninstall_bench.sh QSTPACK [RUNS]    (RUNS default 3)
set -euo pipefail
tool=$(realpath "$1")
runs=${2:-3}
top=$(cd "$(dirname "$0")/.." && pwd)
build=${QST_BUILD:-$top/build}
runtime=${QST_RUNTIME:-$build/win32/runtime}
old_runtime=${QST_OLD_RUNTIME:-}
command -v makensis >/dev/null || { echo "uninstall_bench: makensis (the nsis package) is needed" >&2; exit 1; }

product=$build/bench-small/product
if [ ! -f "$build/bench-small/.ready" ]; then
  echo "uninstall_bench: making the product in $product" >&2
  rm -rf "$build/bench-small"
  python3 - "$product" <<'EOF'
import os, random, sys
random.seed(7)
top = sys.argv[1]
for a in range(10):
    for b in range(8):
        middle = os.path.join(top, "part%d" % a, "group %d" % b)
        for c in range(8):
            folder = os.path.join(middle, "set%d" % c)
            os.makedirs(folder)
            for f in range(7):
                with open(os.path.join(folder, "file%d.dat" % f), "wb") as out:
                    out.write(random.randbytes(random.randint(100, 8000)))
        for f in range(5):
            with open(os.path.join(middle, "item%d.txt" % f), "wb") as out:
                out.write(random.randbytes(random.randint(100, 8000)))
EOF
  touch "$build/bench-small/.ready"
fi
files=$(find "$product" -type f | wc -l)
folders=$(find "$product" -mindepth 1 -type d | wc -l)

work=$(mktemp -d "$([ -w /dev/shm ] && echo /dev/shm || echo /tmp)/uninstall-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"
ln -s "$product" product
winpath() { printf 'Z:%s' "$(realpath -m "$1" | tr / '\\')"; }

makensis -V1 -DCOMPRESSOR=zlib -DOUTFILE="$work/nsis.exe" -DSOURCE="$work/product" "$top/bench/product.nsi" >/dev/null
tree=(--tree 'product=C:\Program Files\Product' --name Product)
"$tool" installer -o ours.exe --method zlib --runtime "$runtime" "${tree[@]}" >/dev/null
[ -n "$old_runtime" ] && "$tool" installer -o old.exe --method zlib --runtime "$old_runtime" "${tree[@]}" >/dev/null

installed=$work/installed
now() { date +%s.%N; }
load() { cut -d' ' -f1 /proc/loadavg; }
# timed COMMAND...: its wall time in seconds on stdout.
timed() {
  local start end
  start=$(now)
  "$@" >/dev/null 2>&1 || { echo "uninstall_bench: $* failed" >&2; exit 1; }
  end=$(now)
  awk -v a="$start" -v b="$end" 'BEGIN { printf "%.2f", b - a }'
}
install_with() { wine "$1" /s "/D=$(winpath "$installed")"; }
ours_uninstall() {
  wine "$installed/uninstall.exe" /s
  local i=0
  while [ -e "$installed" ] && [ $((i++)) -lt 6000 ]; do sleep 0.01; done
  [ ! -e "$installed" ]
}
nsis_uninstall() { wine "$installed/uninstall.exe" /S "_?=$(winpath "$installed")"; }
check_installed() {
  diff -r -x uninstall.exe -x uninstall.dat -x uninstall.lng product "$installed" >/dev/null ||
    { echo "uninstall_bench: $1 installed other files" >&2; exit 1; }
}

echo "uninstall_bench: $files files in $folders folders, $runs rounds"
declare -a r_ui r_in r_old_ui r_old_in
for ((r = 0; r < runs; r++)); do
  rm -rf "$installed"
  t_in=$(timed install_with ours.exe); [ "$r" = 0 ] && check_installed ours
  l_in=$(load)
  t_ui=$(timed ours_uninstall); l_ui=$(load)
  line="round $((r + 1)): ours install $t_in s (load $l_in), uninstall $t_ui s (load $l_ui)"
  if [ -n "$old_runtime" ]; then
    rm -rf "$installed"
    o_in=$(timed install_with old.exe); [ "$r" = 0 ] && check_installed old
    o_ui=$(timed ours_uninstall)
    line+="; earlier build install $o_in s, uninstall $o_ui s (load $(load))"
    r_old_in+=("$(awk -v a="$t_in" -v b="$o_in" 'BEGIN { printf "%.3f", a / b }')")
    r_old_ui+=("$(awk -v a="$t_ui" -v b="$o_ui" 'BEGIN { printf "%.3f", a / b }')")
  fi
  rm -rf "$installed"
  n_in=$(timed install_with nsis.exe); [ "$r" = 0 ] && check_installed NSIS
  n_ui=$(timed nsis_uninstall)
  rm -rf "$installed"
  line+="; NSIS install $n_in s, uninstall $n_ui s (load $(load))"
  r_in+=("$(awk -v a="$t_in" -v b="$n_in" 'BEGIN { printf "%.3f", a / b }')")
  r_ui+=("$(awk -v a="$t_ui" -v b="$n_ui" 'BEGIN { printf "%.3f", a / b }')")
  echo "$line"
done
median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2) }'; }
echo "median ratios: install ours/NSIS $(median "${r_in[@]}"), uninstall ours/NSIS $(median "${r_ui[@]}")"
if [ -n "$old_runtime" ]; then
  echo "median ratios: install ours/earlier $(median "${r_old_in[@]}"), uninstall ours/earlier $(median "${r_old_ui[@]}")"
fi
echo "load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
