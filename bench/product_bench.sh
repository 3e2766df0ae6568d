#!/usr/bin/env bash
# The packaging tool on a real product beside the peers, measured in one run.
# Our LZMA package (when the tool has --method lzma) against NSIS with solid
# LZMA and a .7z: the installer's size, packing time on this machine's cores
# against makensis, extracting the whole product on Linux against 7z x, the
# decoding memory (peak resident size of the extraction) and the
# bootstrap's size; with QST_WINE_INSTALL=1, the silent install under Wine
# against NSIS LZMA's. Our zlib package beside NSIS zlib, tar | pigz -9,
# unzip and tar xzf, for comparison. Each goal is printed met or MISSED,
# judged on the median of the rounds' own ratios (each round times ours and
# the peer side by side), and below the table where the time and the bytes
# go, the directory's share among them.
# With QST_SDK_EXTRACT (bench/sdk_extract) the Linux extraction through the
# C interface too; with QST_WINE_INSTALL=1, in a Wine session whose qstpack
# finds the Windows runtime, the silent installs (the one command's
# setup.exe /s /D=, NSIS's /S /D=), every installed tree compared with the
# product; with QST_OLD_RUNTIME too (a runtime folder of an earlier build)
# the same install with that build's setup program, in the same turns.
#   product_bench.sh QSTPACK [RUNS]      (RUNS default 3; each time shown is the best of them)
# The product: Wine's own Windows programs and libraries below 700,000 bytes,
# the mingw-w64 runtime libraries (again in a plug-in folder, as products
# carry a runtime twice), the copyright texts of the installed packages and
# the Adwaita and hicolor icons: about 7,000 files, 200 MB. It is made once
# in the build folder and kept. Work files go to /dev/shm when it is
# writable (the disk's write-back would only add noise), else to /tmp.
set -euo pipefail
tool=$(realpath "$1")
runs=${2:-3}
top=$(cd "$(dirname "$0")/.." && pwd)
build=${QST_BUILD:-$top/build}

# The peers, installed here and not by scripts/deps: the tests never need them.
peers=(pigz p7zip-full zip unzip nsis time)
missing=()
for p in "${peers[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "product_bench: installing ${missing[*]}" >&2
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq >/dev/null
  apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# ------------------------------------------------------------ the product
product=$build/bench-product/product
if [ ! -f "$build/bench-product/.ready" ]; then
  echo "product_bench: making the product tree in $product" >&2
  rm -rf "$build/bench-product"
  mkdir -p "$product/bin" "$product/runtime" "$product/plugins/runtime" "$product/doc" "$product/icons"
  # Names the tool's code page (1252) cannot hold would be refused: ASCII only.
  wine=/usr/lib/i386-linux-gnu/wine/i386-windows
  find "$wine" -maxdepth 1 -type f -size -700000c -exec cp -p -t "$product/bin" {} +
  mingw=(/usr/lib/gcc/i686-w64-mingw32/*-posix/*.dll /usr/i686-w64-mingw32/lib/*.dll)
  cp -p "${mingw[@]}" "$product/runtime/"
  for dll in libstdc++-6.dll libgcc_s_dw2-1.dll libwinpthread-1.dll zlib1.dll; do
    cp -p "$product/runtime/$dll" "$product/plugins/runtime/"
  done
  (cd /usr/share/doc && LC_ALL=C find . -name copyright -type f ! -name '*[! -~]*' -print0 |
     xargs -0 cp -p --parents -t "$product/doc")
  (cd /usr/share/icons && LC_ALL=C find Adwaita hicolor -type f ! -path '*[! -~]*' -print0 |
     xargs -0 cp -p --parents -t "$product/icons")
  touch "$build/bench-product/.ready"
fi
files=$(find "$product" -type f | wc -l)
bytes=$(du -sb "$product" | cut -f1)
# Bytes of the files whose content an earlier file has already.
repeated=$(find "$product" -type f -printf '%s %p\n' | sort -k2 | while read -r size path; do
  printf '%s %s\n' "$(md5sum < "$path" | cut -c1-32)" "$size"; done |
  awk 'seen[$1]++ { r += $2 } END { print r + 0 }')

base=/tmp
if [ -d /dev/shm ] && [ -w /dev/shm ]; then base=/dev/shm; fi
work=$(mktemp -d "$base/qst-product-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"
ln -s "$product" product

now() { date +%s.%N; }
declare -A best rounds phases
# timed NAME COMMAND...: runs it once, keeping its time for this round and
# its best time; BEFORE_<NAME> (a shell text) runs first, untimed.
timed() {
  local name=$1; shift
  local prep=before_$name
  [ -n "${!prep:-}" ] && eval "${!prep}"
  local start end t
  start=$(now)
  "$@" >/dev/null 2>"$work/$name.err" || { cat "$work/$name.err" >&2; echo "product_bench: $name failed" >&2; exit 1; }
  end=$(now)
  t=$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.3f", b - a }')
  rounds[$name]="${rounds[$name]:-} $t"
  if [ -z "${best[$name]:-}" ] || awk -v t="$t" -v b="${best[$name]}" 'BEGIN { exit !(t < b) }'; then
    best[$name]=$t
  fi
}

# Our LZMA rows need a tool that has the method.
lzma=
"$tool" create --help 2>/dev/null | grep -q 'lzma' && lzma=1

export SOURCE_DATE_EPOCH=1700000000
tree_option=(--tree 'product=C:\Program Files\Product')
ours_create() { "$tool" create -o ours.pkg --method zlib "${tree_option[@]}"; }
ours_lzma_create() { "$tool" create -o ours-lzma.pkg --method lzma "${tree_option[@]}"; }
# (The header holds the package's file name: the same name in another folder.)
ours_create_1() { mkdir -p one && "$tool" create -o one/ours.pkg --method zlib --threads 1 "${tree_option[@]}"; }
ours_lzma_create_1() {
  mkdir -p one && "$tool" create -o one/ours-lzma.pkg --method lzma --threads 1 "${tree_option[@]}"
}
pigz_create() { tar -chf - product | pigz -9 > product.tar.gz; }
# nsis COMPRESSOR OUT [SOURCE]: the product (or SOURCE, a folder of the
# work folder) as an NSIS installer, bench/product.nsi.
nsis() { makensis -V1 "-DCOMPRESSOR=$1" -DOUTFILE="$work/$2" -DSOURCE="$work/${3:-product}" "$top/bench/product.nsi"; }
nsis_zlib() { nsis zlib nsis-zlib.exe; }
nsis_lzma() { nsis '/SOLID lzma' nsis-lzma.exe; }
sevenzip_create() { rm -f product.7z; 7z a -bd -mmt=on product.7z ./product/ -l; }
zip_create() { rm -f product.zip; zip -qr -9 product.zip product; }
for name in ours_extract ours_lzma_extract unzip_extract sevenzip_extract sdk_extract sdk_extract_1; do
  declare "before_$name=rm -rf x"
done
before_tar_extract='rm -rf x; mkdir x'
ours_extract() { "$tool" extract ours.pkg -C x; }
ours_lzma_extract() { "$tool" extract ours-lzma.pkg -C x; }
tar_extract() { tar xzf product.tar.gz -C x; }
unzip_extract() { unzip -q product.zip -d x; }
sevenzip_extract() { 7z x -bd -y -ox product.7z; }
sdk_extract=${QST_SDK_EXTRACT:-}
# Through the C interface: our LZMA package when there is one.
ours_main=ours.pkg
[ -n "$lzma" ] && ours_main=ours-lzma.pkg
sdk_extract() { "$sdk_extract" "$ours_main" x; }
sdk_extract_1() { "$sdk_extract" "$ours_main" x 1; }

# Silent installs under Wine, into the same folder in turns.
wine_install=${QST_WINE_INSTALL:-}
winpath() { printf 'Z:%s' "$(realpath -m "$1" | tr / '\\')"; }
for name in ours_install ours_zlib_install old_install nsis_install nsis_lzma_install; do
  declare "before_$name=rm -rf \"\$work/installed\""
done
# ours-setup.exe is the one command's installer with its default method;
# its log (/v, before /D=, which takes the rest of the line) tells where
# the time goes (install_phases.sh), the best round's kept.
before_ours_install='rm -rf "$work/installed" "$work/ours-install.log"'
ours_install() { wine ours-setup.exe /s "/v$(winpath "$work/ours-install.log")" "/D=$(winpath "$work/installed")"; }
phases() {  # NAME LOG: the phases of the round just timed, kept when it is the best
  local t=${rounds[$1]##* }
  [ "$t" = "${best[$1]}" ] && phases[$1]=$("$top/bench/install_phases.sh" "$2" "$t" || echo "(the log lacks a phase)")
  return 0
}
# The uninstall of what the round just installed, timed to its end: ours
# hands over to a copy of itself in TEMP, which removes the uninstaller and
# the emptied folders after the first run has ended with its exit code, so
# the time runs until the folder is gone; NSIS's uninstaller runs in place
# (_?=), waited for, leaving itself and its folder (removed untimed).
ours_uninstall() {
  wine "$work/installed/uninstall.exe" /s
  local i=0
  while [ -e "$work/installed" ] && [ $((i++)) -lt 3000 ]; do sleep 0.01; done
  [ ! -e "$work/installed" ]
}
nsis_uninstall() { wine "$work/installed/uninstall.exe" /S "_?=$(winpath "$work/installed")"; }
ours_zlib_install() { wine ours-zlib-setup.exe /s "/D=$(winpath "$work/installed")"; }
old_runtime=${QST_OLD_RUNTIME:-}
old_install() { wine old-setup.exe /s "/D=$(winpath "$work/installed")"; }
nsis_install() { wine nsis-zlib.exe /S "/D=$(winpath "$work/installed")"; }
nsis_lzma_install() { wine nsis-lzma.exe /S "/D=$(winpath "$work/installed")"; }
installed_is_product() {
  diff -r -x uninstall.exe -x uninstall.dat -x uninstall.lng product installed >/dev/null || { echo "product_bench: $1 installed other files" >&2; exit 1; }
}
one_command() {  # OUT [OPTIONS...]: the one command's installer of the product
  local out=$1; shift
  "$tool" installer -o "$out" "$@" "${tree_option[@]}" --name Product >/dev/null
}

echo "product_bench: packing and extracting, $runs rounds${lzma:+, with LZMA}" >&2
load_start=$(cut -d' ' -f1-3 /proc/loadavg)
# Rounds take turns, so that a change in the machine's load falls on all.
for ((r = 0; r < runs; r++)); do
  timed ours_create ours_create
  if [ -n "$lzma" ]; then
    timed ours_lzma_create ours_lzma_create
    timed nsis_lzma nsis_lzma
  fi
  if [ "$r" = 0 ]; then  # sizes (and the slow or untimed packers) once
    [ -z "$lzma" ] && timed nsis_lzma nsis_lzma
    timed pigz_create pigz_create
    timed nsis_zlib nsis_zlib
    timed ours_create_1 ours_create_1
    timed sevenzip_create sevenzip_create
    zip_create
    cmp -s ours.pkg one/ours.pkg || { echo "product_bench: 1 thread and many give other bytes" >&2; exit 1; }
    if [ -n "$lzma" ]; then
      timed ours_lzma_create_1 ours_lzma_create_1
      cmp -s ours-lzma.pkg one/ours-lzma.pkg ||
        { echo "product_bench: 1 thread and many give other bytes (LZMA)" >&2; exit 1; }
    fi
  fi
  timed ours_extract ours_extract
  [ -n "$lzma" ] && timed ours_lzma_extract ours_lzma_extract
  if [ -n "$sdk_extract" ]; then
    timed sdk_extract sdk_extract
    timed sdk_extract_1 sdk_extract_1
  fi
  timed tar_extract tar_extract
  timed unzip_extract unzip_extract
  timed sevenzip_extract sevenzip_extract
  if [ -n "$wine_install" ]; then
    if [ "$r" = 0 ]; then
      one_command ours-setup.exe
      [ -n "$lzma" ] && one_command ours-zlib-setup.exe --method zlib
      [ -n "$old_runtime" ] && one_command old-setup.exe --runtime "$old_runtime"
    fi
    timed ours_install ours_install
    phases ours_install "$work/ours-install.log"
    [ "$r" = 0 ] && installed_is_product "our installer"
    timed ours_uninstall ours_uninstall
    if [ -n "$lzma" ]; then
      timed ours_zlib_install ours_zlib_install
      [ "$r" = 0 ] && installed_is_product "our zlib installer"
    fi
    if [ -n "$old_runtime" ]; then
      timed old_install old_install
      [ "$r" = 0 ] && installed_is_product "the earlier build's installer"
    fi
    timed nsis_lzma_install nsis_lzma_install
    [ "$r" = 0 ] && installed_is_product "the NSIS LZMA installer"
    timed nsis_uninstall nsis_uninstall
    [ -z "$(find "$work/installed" -mindepth 1 ! -name uninstall.exe -print -quit)" ] ||
      { echo "product_bench: the NSIS uninstaller left files" >&2; exit 1; }
    timed nsis_install nsis_install
    [ "$r" = 0 ] && installed_is_product "the NSIS installer"
  fi
done
# The extracted product is the product.
for pkg in ours.pkg ${lzma:+ours-lzma.pkg}; do
  rm -rf check
  "$tool" extract "$pkg" -C check >/dev/null
  diff -r product "check/Program Files/Product" >/dev/null || { echo "product_bench: $pkg: extracted files differ" >&2; exit 1; }
done
rm -rf check x
shared=$("$tool" list "$ours_main" | tail -1 | sed -n 's/.*, \([0-9]*\) sharing.*/\1/p')

# Decoding memory: the peak resident size of extracting the whole product
# (every core), in bytes; it holds the program and its buffers besides the
# decoders.
peak() { rm -rf x; /usr/bin/time -f '%M' -o "$work/peak" "$@" >/dev/null 2>&1 || return 1; echo $(( $(cat "$work/peak") * 1024 )); }
peak_tool=$(peak "$tool" extract "$ours_main" -C x || echo 0)
peak_sdk=0
[ -n "$sdk_extract" ] && peak_sdk=$(peak "$sdk_extract" "$ours_main" x || echo 0)
rm -rf x

# The installer's parts: the fixed part (the bootstrap and the runtime
# files: an installer of one small file), and of the package, the
# directory (records back to back, from the header to the end record).
u16() { od -An -tu1 -j "$2" -N2 "$1" | awk '{ print $1 * 256 + $2 }'; }
u32() { od -An -tu1 -j "$2" -N4 "$1" | awk '{ print (($1 * 256 + $2) * 256 + $3) * 256 + $4 }'; }
directory_bytes() {
  local size end base nlen
  size=$(stat -c %s "$1"); end=$(u32 "$1" $((size - 4))); base=$((size - 10 - end))
  nlen=$(u16 "$1" $((base + 26)))
  echo $((end - $(u32 "$1" $((base + 28 + nlen)))))
}
fixed=0 nsis_fixed=0
if [ -f ours-setup.exe ]; then
  mkdir -p tiny && printf 'x' > tiny/a.txt
  "$tool" installer -o tiny-setup.exe --tree 'tiny=C:\Program Files\Product' --name Product >/dev/null
  fixed=$(stat -c %s tiny-setup.exe)
  # The same one-file product as an NSIS installer (solid LZMA, with its
  # uninstaller): the peer's fixed part.
  nsis '/SOLID lzma' tiny-nsis.exe tiny >/dev/null
  nsis_fixed=$(stat -c %s tiny-nsis.exe)
fi

size() { stat -c %s "$1"; }
mb() { awk -v b="$1" 'BEGIN { printf "%.1f MB", b / 1e6 }'; }
mib() { awk -v b="$1" 'BEGIN { printf "%.1f MiB", b / 1048576 }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f", a / b; else printf "-" }'; }
verdict() { awk -v r="$1" -v limit="${2:-1.0}" 'BEGIN { print (r != "-" && r <= limit) ? "met" : "MISSED" }'; }
# paired A B: the median over the rounds of A's time over B's in the same round.
paired() {
  local a=(${rounds[$1]:-}) b=(${rounds[$2]:-}) i
  for ((i = 0; i < ${#a[@]} && i < ${#b[@]}; i++)); do echo "${a[$i]} ${b[$i]}"; done |
    awk '$2 > 0 { print $1 / $2 }' | sort -g |
    awk '{ d[NR] = $1 } END { if (NR == 0) { print "-"; exit }
      printf "%.2f", NR % 2 ? d[(NR + 1) / 2] : (d[NR / 2] + d[NR / 2 + 1]) / 2 }'
}
row() { printf '%-34s %-12s %-30s %-7s %s\n' "$@"; }
declare -A goals

printf 'The product: %d files, %s (%s in files whose content came earlier); %d entries share data.\n' \
  "$files" "$(mb "$bytes")" "$(mb "$repeated")" "${shared:-0}"
printf 'Best of %d rounds, work files in %s, %d processors; ratios and goals: the median of the rounds'"'"' own ratios.\n' \
  "$runs" "$base" "$(nproc)"
printf 'Load average (1, 5, 15 min) at the start: %s; at the end: %s\n' "$load_start" "$(cut -d' ' -f1-3 /proc/loadavg)"
row "figure" "ours" "peer" "ratio" "goal"
lz=$(size nsis-lzma.exe)
if [ -n "$lzma" ]; then
  # What the customer downloads: the installer, beside the peer's.
  if [ -f ours-setup.exe ]; then
    ours_size=$(size ours-setup.exe) what="installer"
  else
    ours_size=$(size ours-lzma.pkg) what="package"
  fi
  r=$(ratio "$ours_size" "$lz")
  goals[size]=$(verdict "$r")
  row "size, LZMA $what" "$(mb "$ours_size")" "NSIS solid LZMA $(mb "$lz")" "$r" \
    "<= 1.00: ${goals[size]} (aim 0.95: $(verdict "$r" 0.95))"
  row "" "" ".7z $(mb "$(size product.7z)")" "$(ratio "$ours_size" "$(size product.7z)")" ""
  row "  package alone" "$(mb "$(size ours-lzma.pkg)")" "" "$(ratio "$(size ours-lzma.pkg)" "$lz")" ""
  r=$(paired ours_lzma_create nsis_lzma)
  goals[packing]=$(verdict "$r")
  row "packing, LZMA" "${best[ours_lzma_create]} s" "makensis solid LZMA ${best[nsis_lzma]} s" "$r" "<= 1.00: ${goals[packing]}"
  row "  ours on 1 thread" "${best[ours_lzma_create_1]} s" "" \
    "$(ratio "${best[ours_lzma_create_1]}" "${best[ours_lzma_create]}")" "(to ours on $(nproc))"
  r=$(paired ours_lzma_extract sevenzip_extract)
  goals[extract]=$(verdict "$r")
  row "extracting on Linux, LZMA" "${best[ours_lzma_extract]} s" "7z x ${best[sevenzip_extract]} s" "$r" \
    "<= 1.00: ${goals[extract]}"
  if [ -n "$sdk_extract" ]; then
    r=$(paired sdk_extract sevenzip_extract)
    goals[extract_sdk]=$(verdict "$r")
    row "  through qstpkg, every core" "${best[sdk_extract]} s" "7z x ${best[sevenzip_extract]} s" "$r" \
      "<= 1.00: ${goals[extract_sdk]}"
    row "  through qstpkg, 1 thread" "${best[sdk_extract_1]} s" "7z x ${best[sevenzip_extract]} s" \
      "$(paired sdk_extract_1 sevenzip_extract)" ""
  fi
  worst=$peak_tool
  [ "$peak_sdk" -gt "$worst" ] && worst=$peak_sdk
  goals[memory]=$(awk -v m="$worst" 'BEGIN { print (m > 0 && m <= 40 * 1048576) ? "met" : "MISSED" }')
  row "decoding memory (peak resident)" "$(mib "$worst")" "" "" "<= 40 MiB: ${goals[memory]}"
  row "  qstpack extract | qstpkg" "$(mib "$peak_tool")" "qstpkg $(mib "$peak_sdk")" "" ""
  if [ -n "$wine_install" ]; then
    r=$(paired ours_install nsis_lzma_install)
    goals[install]=$(verdict "$r" 0.5)
    row "silent install under Wine" "${best[ours_install]} s" "NSIS LZMA /S ${best[nsis_lzma_install]} s" "$r" \
      "<= 0.50: ${goals[install]}"
    row "  ours with zlib" "${best[ours_zlib_install]} s" "NSIS zlib /S ${best[nsis_install]} s" \
      "$(paired ours_zlib_install nsis_install)" "(ours LZMA to it: $(paired ours_install ours_zlib_install))"
    r=$(paired ours_uninstall nsis_uninstall)
    goals[uninstall]=$(verdict "$r" 0.5)
    row "silent uninstall under Wine" "${best[ours_uninstall]} s" "NSIS uninstaller /S _?= ${best[nsis_uninstall]} s" \
      "$r" "<= 0.50: ${goals[uninstall]}"
  fi
else
  echo "(this qstpack has no --method lzma: the LZMA rows and their goals are left out)"
  row "size, NSIS solid LZMA" "" "$(mb "$lz")" "" ""
  row "" "" ".7z $(mb "$(size product.7z)")" "" ""
  if [ -n "$wine_install" ]; then
    row "silent install under Wine" "${best[ours_install]} s" "NSIS LZMA /S ${best[nsis_lzma_install]} s" \
      "$(paired ours_install nsis_lzma_install)" ""
  fi
fi
if [ "$fixed" -gt 0 ]; then
  r=$(ratio "$fixed" "$nsis_fixed")
  goals[fixed]=$(awk -v b="$fixed" 'BEGIN { print b <= 250000 ? "met" : "MISSED" }')
  row "installer of a one-file product" "$((fixed / 1000)) KB ($fixed)" "NSIS $((nsis_fixed / 1000)) KB ($nsis_fixed)" \
    "$r" "<= 250 KB: ${goals[fixed]}"
fi
boot=${QST_BOOTSTRAP:-$build/win32/runtime/qstboot.exe}
if [ -f "$boot" ]; then
  goals[bootstrap]=$(awk -v b="$(size "$boot")" 'BEGIN { print b <= 163840 ? "met" : "MISSED" }')
  row "bootstrap size" "$(( $(size "$boot") / 1024 )) KiB" "" "" "<= 160 KiB: ${goals[bootstrap]}"
fi
zl=$(size ours.pkg)
row "zlib, for comparison: size" "$(mb "$zl")" "NSIS zlib $(mb "$(size nsis-zlib.exe)")" "$(ratio "$zl" "$(size nsis-zlib.exe)")" ""
row "" "" "tar | pigz -9 $(mb "$(size product.tar.gz)")" "$(ratio "$zl" "$(size product.tar.gz)")" ""
row "  packing" "${best[ours_create]} s" "tar | pigz -9 ${best[pigz_create]} s" \
  "$(ratio "${best[ours_create]}" "${best[pigz_create]}")" ""
row "" "" "makensis zlib ${best[nsis_zlib]} s" "$(ratio "${best[ours_create]}" "${best[nsis_zlib]}")" ""
row "  extracting on Linux" "${best[ours_extract]} s" "unzip ${best[unzip_extract]} s" \
  "$(paired ours_extract unzip_extract)" ""
row "" "" "tar xzf ${best[tar_extract]} s" "$(paired ours_extract tar_extract)" ""
if [ -n "$wine_install" ] && [ -z "$lzma" ]; then
  row "  silent install under Wine" "${best[ours_install]} s" "NSIS zlib /S ${best[nsis_install]} s" \
    "$(paired ours_install nsis_install)" ""
fi
if [ -n "$old_runtime" ] && [ -n "$wine_install" ]; then
  row "  the earlier build's setup program" "${best[old_install]} s" "" "" \
    "(ours to it: $(paired ours_install old_install))"
fi

# Where the bytes and the time go.
echo
echo "Where the bytes go:"
main_pkg=$ours_main
[ -f ours-setup.exe ] && main_pkg=ours-setup.exe
total=$(size "$main_pkg")
# The product's records: the installer's directory less the fixed part's.
records=$(directory_bytes "$main_pkg")
[ "$fixed" -gt 0 ] && records=$((records - $(directory_bytes tiny-setup.exe)))
both=$(directory_bytes "$ours_main")
printf '  %s %s: fixed part (bootstrap, runtime files) %s, product data %s, product records %s (%.1f %%)\n' \
  "$main_pkg" "$(mb "$total")" "$(mb "$fixed")" "$(mb $((total - fixed - records)))" "$(mb "$records")" \
  "$(awk -v d="$records" -v t="$total" 'BEGIN { print 100 * d / t }')"
if [ "$main_pkg" != "$ours_main" ]; then
  printf '  the product records with both name forms (%s, as create writes them): %s; the path once: %s (%s)\n' \
    "$ours_main" "$(mb "$both")" "$(mb "$records")" "$(ratio "$records" "$both")"
fi
if [ -n "$lzma" ]; then
  echo "Where the time goes:"
  printf '  packing: %s s on %d threads, %s s on one; makensis %s s\n' "${best[ours_lzma_create]}" "$(nproc)" \
    "${best[ours_lzma_create_1]}" "${best[nsis_lzma]}"
  printf '  extracting: qstpack %s s, qstpkg every core %s s, one thread %s s; zlib package %s s\n' \
    "${best[ours_lzma_extract]}" "${best[sdk_extract]:--}" "${best[sdk_extract_1]:--}" "${best[ours_extract]}"
  if [ -n "$wine_install" ]; then
    printf '  silent install: LZMA %s s, zlib %s s (the decoding'"'"'s share: %s s)\n' "${best[ours_install]}" \
      "${best[ours_zlib_install]}" "$(awk -v a="${best[ours_install]}" -v b="${best[ours_zlib_install]}" 'BEGIN { printf "%.2f", a - b }')"
    printf '  the silent install'"'"'s %s s: %s\n' "${best[ours_install]}" "${phases[ours_install]:-(no log)}"
  fi
  missed=()
  for g in "${!goals[@]}"; do [ "${goals[$g]}" = met ] || missed+=("$g"); done
  if [ ${#missed[@]} -eq 0 ]; then echo "Every goal met."; else echo "Goals missed: ${missed[*]}"; fi
fi
