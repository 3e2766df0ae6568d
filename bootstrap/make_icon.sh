#!/bin/sh
# Draws the bootstrap's icon: a blue rounded tile with a white box whose lid
# is lifted by an arrow, at 48, 32 and 16 pixels. Usage: make_icon.sh OUT.ico
set -e
out=$1
tmp=${out%.ico}.png
convert -size 256x256 xc:none \
  -fill '#1f5fa8' -draw 'roundrectangle 8,8 247,247 40,40' \
  -fill '#2f7fd0' -draw 'roundrectangle 8,8 247,140 40,40' \
  -fill white -draw 'rectangle 60,130 196,212' \
  -fill '#1f5fa8' -draw 'rectangle 76,146 180,160' \
  -fill white -draw 'polygon 128,36 184,100 148,100 148,124 108,124 108,100 72,100' \
  "$tmp"
convert "$tmp" -define icon:auto-resize=48,32,16 "$out"
rm -f "$tmp"
