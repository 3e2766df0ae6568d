#!/usr/bin/env bash
# A branded wizard: qstpack installer --wizard-image refuses what is no
# usable BMP (exit 3 with the reason), and an installer made with a
# publisher's picture (drawn for 144 dots per inch) and icon shows that
# picture beside the pages and the icon at the top right of the folder
# page: both are found by their colours in a screenshot of the wizard,
# left as WORKDIR/wizard-brand.png.
# Usage: brand_e2e.sh WORKDIR EMULATOR BIN_DIR
set -u
work=$1 emulator=$2 bin=$3
. "$(dirname "$0")/wizard_lib.sh"

rm -rf "$work" && mkdir -p "$work/product" && cd "$work" || exit 1
printf 'data\r\n' >product/readme.txt
# The picture: orange above, a white mark below; the icon: a green square.
convert -size 246x471 xc:'#e07020' -fill white -draw 'circle 123,380 123,340' BMP3:picture.bmp
convert -size 48x48 xc:'#20b040' -define icon:auto-resize=48,32,16 icon.ico
pack() { win "$bin/qstpack.exe" installer -o "$1" --tree 'product=C:\Program Files\Brand' --name Brand \
  --language 0409 --icon icon.ico --wizard-image "$2" >"$1.log" 2>&1; }

# Refused pictures: each one's exit code and reason.
convert -size 246x471 xc:red PNG:picture.png
head -c 2000 picture.bmp >truncated.bmp
# 4000 by 8000 pixels in the header of a small file.
cp picture.bmp huge.bmp
printf '\xa0\x0f\x00\x00\x40\x1f\x00\x00' | dd of=huge.bmp bs=1 seek=18 conv=notrunc 2>/dev/null
while IFS='|' read -r file reason; do
  pack refused.exe "$file"
  code=$?
  [ "$code" = 3 ] && grep -q "$reason" refused.exe.log || fail "$file: exit $code, $(cat refused.exe.log)"
done <<'EOF'
picture.png|a PNG picture
truncated.bmp|truncated
huge.bmp|4000x8000 pixels: too large
icon.ico|not a BMP picture
EOF
[ ! -e refused.exe ] || fail "an installer was written for a refused picture"

pack setup.exe picture.bmp || { fail "qstpack installer: $(cat setup.exe.log)"; exit 1; }
(win setup.exe >/dev/null 2>&1) &
run=$!
gd wait --has 503 --timeout 60000 >/dev/null || fail "no wizard"
gd press 1 --has 503 >/dev/null
shows 'control 510 class=Edit text=.:' --has 503 || fail "no folder page"
sleep 1
import -window root -trim +repage wizard-brand.png 2>/dev/null
gd press 2 --has 503 >/dev/null
gd press 6 --class '#32770' --timeout 20000 >/dev/null
wait "$run"

# The colour at x,y of the screenshot, as rrggbb.
colour() { convert wizard-brand.png -format "%[hex:p{$1,$2}]" info: 2>/dev/null | cut -c1-6 | tr A-F a-f; }
near() {  # rrggbb rrggbb: each channel within 40
  local a=$1 b=$2 i
  for i in 0 2 4; do
    local d=$((16#${a:$i:2} - 16#${b:$i:2}))
    [ "${d#-}" -le 40 ] || return 1
  done
}
size=$(identify -format '%w %h' wizard-brand.png 2>/dev/null)
width=${size% *}
near "$(colour 40 80)" e07020 || fail "the picture is not beside the page: $(colour 40 80) at 40,80"
found=
for x in $(seq $((width - 60)) 4 $((width - 8))); do
  for y in 30 40 50 60; do near "$(colour "$x" "$y")" 20b040 && found=1; done
done
[ -n "$found" ] || fail "no product icon at the top right of the folder page"

[ "$failures" = 0 ] && echo "brand: all checks passed"
exit $((failures > 0))
