#!/usr/bin/env bash
# The packaging tool on a package of many small entries: `test` and
# `extract` beside `list` of the same package in the same run, as ratios.
# `list` reads every record once; `test` and `extract` also decode every
# entry, so their ratio stays a constant however many entries there are
# when they walk the entries in order (a lookup per entry would make it grow
# with the count).
#   qstpack_bench.sh QSTPACK [ENTRIES] [RUNS]    (defaults 50000 and 3)
# Each figure is the best of RUNS runs; work files go to /dev/shm when it is
# writable (the disk's write-back would only add noise), else to /tmp.
set -euo pipefail
tool=$(realpath "$1")
entries=${2:-50000}
runs=${3:-3}
base=/tmp
if [ -d /dev/shm ] && [ -w /dev/shm ]; then base=/dev/shm; fi
work=$(mktemp -d "$base/qstpack-bench.XXXXXX")
trap 'chmod -R u+w "$work"; rm -rf "$work"' EXIT
cd "$work"

# Small text files of a few hundred bytes, 500 to a folder.
mkdir -p src
for ((i = 0; i < entries; i++)); do
  folder=src/d$((i / 500))
  ((i % 500 == 0)) && mkdir -p "$folder"
  printf 'entry %d of the bench package\nsome text that compresses %d\n%0300d\n' "$i" "$i" "$i" > "$folder/f$i.txt"
done

now() { date +%s.%N; }
# best SECONDS of RUNS runs of a command (its output dropped)
best() {
  local b= start end t
  for ((r = 0; r < runs; r++)); do
    [ -n "${before_each:-}" ] && eval "$before_each"
    start=$(now)
    "$@" >/dev/null 2>&1 || { echo "qstpack_bench: failed: $*" >&2; exit 1; }
    end=$(now)
    t=$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.3f", b - a }')
    if [ -z "$b" ] || awk -v t="$t" -v b="$b" 'BEGIN { exit !(t < b) }'; then b=$t; fi
  done
  echo "$b"
}

SOURCE_DATE_EPOCH=1700000000 "$tool" create -o bench.pkg --tree 'src=C:\Bench' >/dev/null
create=$(before_each='rm -f again.pkg' best env SOURCE_DATE_EPOCH=1700000000 "$tool" create -o again.pkg \
  --tree 'src=C:\Bench')
list=$(best "$tool" list bench.pkg)
test_=$(best "$tool" test bench.pkg)
extract=$(before_each='chmod -R u+w out 2>/dev/null; rm -rf out' best "$tool" extract bench.pkg -C out)
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.1f", a / b; else printf "-" }'; }
printf 'qstpack on a package of %d entries (%s bytes), best of %d runs\n' "$entries" \
  "$(stat -c %s bench.pkg)" "$runs"
printf '  %-8s %8.3f s\n' list "$list"
printf '  %-8s %8.3f s   ratio to list %s\n' test "$test_" "$(ratio "$test_" "$list")"
printf '  %-8s %8.3f s   ratio to list %s\n' extract "$extract" "$(ratio "$extract" "$list")"
printf '  %-8s %8.3f s   ratio to list %s\n' create "$create" "$(ratio "$create" "$list")"
