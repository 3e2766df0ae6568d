#!/bin/sh
# Draws the setup icon (32 and 16 pixels) and the wizard header picture,
# a tall banner for the white area left of the language list: 24-bit
# (bitmap 200) and 256-colour (bitmap 203). Usage: draw.sh CONVERT OUTDIR
set -e
convert=$1
out=$2
# A folder of its own and the results moved into place whole, so that a
# second drawing running at the same time never sees half a file.
mkdir -p "$out"
tmp=$(mktemp -d "$out/draw.XXXXXX")

# Icon: a blue rounded box with a white arrow into a tray.
"$convert" -size 32x32 xc:none \
  -fill '#1f5fbf' -draw 'roundrectangle 1,1 30,30 6,6' \
  -fill '#3b82e0' -draw 'roundrectangle 3,3 28,17 5,5' \
  -fill white -draw 'polygon 12,5 20,5 20,13 25,13 16,22 7,13 12,13' \
  -fill white -draw 'rectangle 7,24 25,26' \
  "$tmp/icon32.png"
"$convert" "$tmp/icon32.png" -resize 16x16 "$tmp/icon16.png"
"$convert" "$tmp/icon32.png" "$tmp/icon16.png" "$tmp/setup.ico"

# Header: deep blue to teal, soft rings, and a stylised package with a
# quill-like stroke; no text, so it serves every language.
w=164
h=314
"$convert" -size ${w}x${h} gradient:'#16325c'-'#1f7a8c' \
  -fill none -stroke 'rgba(255,255,255,0.10)' -strokewidth 18 -draw 'circle 150,40 150,130' \
  -stroke 'rgba(255,255,255,0.07)' -strokewidth 10 -draw 'circle 10,300 10,380' \
  -stroke none -fill 'rgba(255,255,255,0.92)' -draw 'polygon 42,120 82,100 122,120 82,140' \
  -fill 'rgba(220,235,250,0.95)' -draw 'polygon 42,120 82,140 82,190 42,170' \
  -fill 'rgba(170,200,235,0.95)' -draw 'polygon 122,120 82,140 82,190 122,170' \
  -stroke '#f2b233' -strokewidth 4 -draw 'line 96,60 70,112' \
  -stroke none -fill '#f2b233' -draw 'polygon 98,52 104,50 100,62' \
  -fill 'rgba(255,255,255,0.35)' -draw 'rectangle 30,214 134,216' \
  -fill 'rgba(255,255,255,0.20)' -draw 'rectangle 46,226 118,228' \
  "$tmp/header.png"
"$convert" "$tmp/header.png" -type TrueColor -alpha off BMP3:"$tmp/header200.bmp"
"$convert" "$tmp/header.png" -alpha off -colors 256 -type Palette -compress None BMP3:"$tmp/header203.bmp"
mv -f "$tmp/setup.ico" "$tmp/header200.bmp" "$tmp/header203.bmp" "$out/"
rm -rf "$tmp"
