#!/usr/bin/env bash
# The one command's peak memory against the product's size: a product of
# SIZE MiB of incompressible bytes, one file (or files of QST_FILE_MIB MiB
# each, which go into solid blocks with lzma), is packed with each METHOD and
# the maximum resident set size printed beside the product's size.
# Usage: memory_bench.sh QSTPACK [SIZE_MIB [METHODS...]]
#   QSTPACK  the Linux build of qstpack (its runtime folder found beside it,
#            or named by QST_RUNTIME)
#   SIZE_MIB default 1024; METHODS default: stored zlib lzma
# The installer is cut into volumes of QST_SPLIT bytes (default 2000M; empty
# for none), so that a product above the bootstrap's 2 GiB can be measured.
# Needs /usr/bin/time (GNU) and twice SIZE free in $TMPDIR; removes all it made.
set -eu
tool=$1 size=${2:-1024}; shift $(($# < 2 ? $# : 2))
methods=${*:-stored zlib lzma}
split=${QST_SPLIT-2000M}
work=$(mktemp -d "${TMPDIR:-/tmp}/qstpack-memory.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir "$work/product"
each=${QST_FILE_MIB:-$size}
for ((n = 0; n * each < size; n++)); do head -c "$((each << 20))" /dev/urandom > "$work/product/data$n.bin"; done
printf '%-8s %12s %14s %8s %10s\n' method product_MiB peak_RSS_MiB ratio seconds
for method in $methods; do
  /usr/bin/time -f '%M %e' -o "$work/time" "$tool" installer -o "$work/setup.exe" --method "$method" \
    ${split:+--split "$split"} ${QST_RUNTIME:+--runtime "$QST_RUNTIME"} \
    --tree "$work/product=C:\\Program Files\\Bench" --name Bench >/dev/null 2>"$work/err" \
    || { cat "$work/err"; exit 1; }
  read -r kib seconds < "$work/time"
  awk -v m="$method" -v s="$size" -v k="$kib" -v t="$seconds" \
    'BEGIN { printf "%-8s %12d %14.0f %8.3f %10.1f\n", m, s, k / 1024, k / 1024 / s, t }'
  rm -f "$work"/setup*
done
