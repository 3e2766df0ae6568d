#!/usr/bin/env bash
# The packaging tool on a real product beside the peers, measured in one run:
# package size against an NSIS installer (zlib, and solid LZMA) and a .7z;
# packing time against pigz -9 of a tar and makensis; extracting the whole
# product on Linux against tar xzf, unzip and 7z x. Prints one table with
# each figure beside its peer as a ratio, and the goals met or missed.
# With QST_SDK_EXTRACT (bench/sdk_extract) the Linux extraction through the
# C interface too; with QST_WINE_INSTALL=1, in a Wine session whose qstpack
# finds the Windows runtime, a silent install of the whole product with our
# installer (the one command's setup.exe /s /D=) against the NSIS zlib
# installer's silent install, both trees then compared with the product;
# with QST_OLD_RUNTIME too (a runtime folder of an earlier build) the same
# install with that build's setup program, in the same turns.
#   product_bench.sh QSTPACK [RUNS]      (RUNS default 3; each time is the best of them)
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
peers=(pigz p7zip-full zip unzip nsis)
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

cat > product.nsi <<'EOF'
; The product as an NSIS installer, silent, into a folder of its own.
Unicode true
SetCompressor ${COMPRESSOR}
RequestExecutionLevel user
SilentInstall silent
Name "Product"
OutFile "${OUTFILE}"
InstallDir "$TEMP\Product"
Section
  SetOutPath "$INSTDIR"
  File /r "product/*.*"
SectionEnd
EOF

now() { date +%s.%N; }
declare -A best
# timed NAME COMMAND...: runs it once, keeping its best time; BEFORE_<NAME>
# (a shell text) runs first, untimed.
timed() {
  local name=$1; shift
  local prep=before_$name
  [ -n "${!prep:-}" ] && eval "${!prep}"
  local start end t
  start=$(now)
  "$@" >/dev/null 2>"$work/$name.err" || { cat "$work/$name.err" >&2; echo "product_bench: $name failed" >&2; exit 1; }
  end=$(now)
  t=$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.3f", b - a }')
  if [ -z "${best[$name]:-}" ] || awk -v t="$t" -v b="${best[$name]}" 'BEGIN { exit !(t < b) }'; then
    best[$name]=$t
  fi
}

export SOURCE_DATE_EPOCH=1700000000
ours_create() { "$tool" create -o ours.pkg --tree 'product=C:\Program Files\Product'; }
# (The header holds the package's file name: the same name in another folder.)
ours_create_1() { mkdir -p one && "$tool" create -o one/ours.pkg --threads 1 --tree 'product=C:\Program Files\Product'; }
pigz_create() { tar -chf - product | pigz -9 > product.tar.gz; }
nsis_zlib() { makensis -V1 -DCOMPRESSOR=zlib -DOUTFILE="$work/nsis-zlib.exe" product.nsi; }
nsis_lzma() { makensis -V1 '-DCOMPRESSOR=/SOLID lzma' -DOUTFILE="$work/nsis-lzma.exe" product.nsi; }
sevenzip_create() { rm -f product.7z; 7z a -bd -mmt=on product.7z ./product/ -l; }
zip_create() { rm -f product.zip; zip -qr -9 product.zip product; }
before_ours_extract='rm -rf x'
before_tar_extract='rm -rf x; mkdir x'
before_unzip_extract='rm -rf x'
before_sevenzip_extract='rm -rf x'
ours_extract() { "$tool" extract ours.pkg -C x; }
tar_extract() { tar xzf product.tar.gz -C x; }
unzip_extract() { unzip -q product.zip -d x; }
sevenzip_extract() { 7z x -bd -y -ox product.7z; }
sdk_extract=${QST_SDK_EXTRACT:-}
before_sdk_extract='rm -rf x'
sdk_extract() { "$sdk_extract" ours.pkg x; }
before_sdk_extract_1='rm -rf x'
sdk_extract_1() { "$sdk_extract" ours.pkg x 1; }

# Silent installs under Wine, into the same folder in turns.
wine_install=${QST_WINE_INSTALL:-}
winpath() { printf 'Z:%s' "$(realpath -m "$1" | tr / '\\')"; }
before_ours_install='rm -rf "$work/installed"'
before_nsis_install='rm -rf "$work/installed"'
before_old_install='rm -rf "$work/installed"'
ours_install() { wine ours-setup.exe /s "/D=$(winpath "$work/installed")"; }
old_runtime=${QST_OLD_RUNTIME:-}
old_install() { wine old-setup.exe /s "/D=$(winpath "$work/installed")"; }
nsis_install() { wine nsis-zlib.exe /S "/D=$(winpath "$work/installed")"; }
installed_is_product() {
  diff -r -x uninstall.exe -x uninstall.dat product installed >/dev/null || { echo "product_bench: $1 installed other files" >&2; exit 1; }
}

echo "product_bench: packing and extracting, $runs rounds" >&2
# Rounds take turns, so that a change in the machine's load falls on all.
for ((r = 0; r < runs; r++)); do
  timed ours_create ours_create
  timed pigz_create pigz_create
  timed nsis_zlib nsis_zlib
  if [ "$r" = 0 ]; then  # sizes (and the slow or untimed packers) once
    timed ours_create_1 ours_create_1
    timed nsis_lzma nsis_lzma
    timed sevenzip_create sevenzip_create
    zip_create
    cmp -s ours.pkg one/ours.pkg || { echo "product_bench: 1 thread and many give other bytes" >&2; exit 1; }
  fi
  timed ours_extract ours_extract
  if [ -n "$sdk_extract" ]; then
    timed sdk_extract sdk_extract
    timed sdk_extract_1 sdk_extract_1
  fi
  timed tar_extract tar_extract
  timed unzip_extract unzip_extract
  timed sevenzip_extract sevenzip_extract
  if [ -n "$wine_install" ]; then
    if [ "$r" = 0 ]; then
      "$tool" installer -o ours-setup.exe --tree 'product=C:\Program Files\Product' --name Product >/dev/null
      if [ -n "$old_runtime" ]; then
        "$tool" installer -o old-setup.exe --runtime "$old_runtime" \
          --tree 'product=C:\Program Files\Product' --name Product >/dev/null
      fi
    fi
    timed ours_install ours_install
    [ "$r" = 0 ] && installed_is_product "our installer"
    if [ -n "$old_runtime" ]; then
      timed old_install old_install
      [ "$r" = 0 ] && installed_is_product "the earlier build's installer"
    fi
    timed nsis_install nsis_install
    [ "$r" = 0 ] && installed_is_product "the NSIS installer"
  fi
done
# The extracted product is the product.
"$tool" extract ours.pkg -C check >/dev/null
diff -r product "check/Program Files/Product" >/dev/null || { echo "product_bench: extracted files differ" >&2; exit 1; }
shared=$("$tool" list ours.pkg | tail -1 | sed -n 's/.*, \([0-9]*\) sharing.*/\1/p')

size() { stat -c %s "$1"; }
mb() { awk -v b="$1" 'BEGIN { printf "%.1f MB", b / 1e6 }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f", a / b; else printf "-" }'; }
verdict() { awk -v r="$1" -v limit="${2:-1.0}" 'BEGIN { print (r != "-" && r <= limit) ? "met" : "MISSED" }'; }
row() { printf '%-34s %-12s %-28s %-7s %s\n' "$@"; }

ours=$(size ours.pkg)
printf 'The product: %d files, %s (%s in files whose content came earlier); %d entries share data.\n' \
  "$files" "$(mb "$bytes")" "$(mb "$repeated")" "${shared:-0}"
printf 'Best of %d rounds, work files in %s, %d processors.\n' "$runs" "$base" "$(nproc)"
row "figure" "ours" "peer" "ratio" "goal"
r=$(ratio "$ours" "$(size nsis-zlib.exe)")
row "package size" "$(mb "$ours")" "NSIS zlib $(mb "$(size nsis-zlib.exe)")" "$r" "<= NSIS zlib: $(verdict "$r")"
row "" "" "NSIS solid LZMA $(mb "$(size nsis-lzma.exe)")" "$(ratio "$ours" "$(size nsis-lzma.exe)")" ""
row "" "" ".7z $(mb "$(size product.7z)")" "$(ratio "$ours" "$(size product.7z)")" ""
row "" "" "tar | pigz -9 $(mb "$(size product.tar.gz)")" "$(ratio "$ours" "$(size product.tar.gz)")" ""
r=$(ratio "${best[ours_create]}" "${best[pigz_create]}")
row "packing time" "${best[ours_create]} s" "tar | pigz -9 ${best[pigz_create]} s" "$r" "<= pigz -9: $(verdict "$r")"
row "" "" "makensis zlib ${best[nsis_zlib]} s" "$(ratio "${best[ours_create]}" "${best[nsis_zlib]}")" ""
row "  ours on 1 thread" "${best[ours_create_1]} s" "" "$(ratio "${best[ours_create_1]}" "${best[ours_create]}")" \
  "(to ours on $(nproc))"
fastest=$(printf '%s\n' "${best[tar_extract]}" "${best[unzip_extract]}" "${best[sevenzip_extract]}" | sort -g | head -1)
r=$(ratio "${best[ours_extract]}" "$fastest")
row "extracting on Linux" "${best[ours_extract]} s" "fastest peer $fastest s" "$r" "<= fastest: $(verdict "$r")"
row "" "" "tar xzf ${best[tar_extract]} s" "$(ratio "${best[ours_extract]}" "${best[tar_extract]}")" ""
row "" "" "unzip ${best[unzip_extract]} s" "$(ratio "${best[ours_extract]}" "${best[unzip_extract]}")" ""
row "" "" "7z x ${best[sevenzip_extract]} s" "$(ratio "${best[ours_extract]}" "${best[sevenzip_extract]}")" ""
if [ -n "$sdk_extract" ]; then
  r=$(ratio "${best[sdk_extract]}" "$fastest")
  row "  through qstpkg, every core" "${best[sdk_extract]} s" "fastest peer $fastest s" "$r" "<= fastest: $(verdict "$r")"
  row "  through qstpkg, 1 thread" "${best[sdk_extract_1]} s" "fastest peer $fastest s" \
    "$(ratio "${best[sdk_extract_1]}" "$fastest")" ""
fi
if [ -n "$wine_install" ]; then
  r=$(ratio "${best[ours_install]}" "${best[nsis_install]}")
  row "silent install under Wine" "${best[ours_install]} s" "NSIS zlib /S ${best[nsis_install]} s" "$r" \
    "<= 0.5 x NSIS: $(verdict "$r" 0.5)"
  if [ -n "$old_runtime" ]; then
    row "  the earlier build's setup program" "${best[old_install]} s" "NSIS zlib /S ${best[nsis_install]} s" \
      "$(ratio "${best[old_install]}" "${best[nsis_install]}")" \
      "(ours to it: $(ratio "${best[ours_install]}" "${best[old_install]}"))"
  fi
fi
