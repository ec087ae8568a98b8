#!/usr/bin/env bash
# Draws the product icon and writes every size the app and its packages use.
# Needs ImageMagick and python3; the results are kept in the repository.
set -euo pipefail
cd "$(dirname "$0")"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# A rounded indigo tile, a pale quill feather leaning right and an amber beacon
# glowing at its tip.
convert -size 1024x1024 gradient:'#3b2f8f'-'#141032' \
  \( -size 1024x1024 xc:black -fill white -draw 'roundrectangle 48,48 975,975 220,220' \) \
  -alpha off -compose copy_opacity -composite "$work/tile.png"
convert -size 1024x1024 xc:none \
  -fill '#f4efe6' -draw 'translate 512,540 rotate -38 ellipse 0,0 120,330 0,360' \
  -fill '#3b2f8f' -draw 'translate 512,540 rotate -38 rectangle -6,-300 6,330' \
  -fill '#f4efe6' -draw 'translate 512,540 rotate -38 rectangle -7,300 7,420' \
  "$work/quill.png"
convert -size 1024x1024 xc:none -fill '#ffb547' -draw 'circle 300,770 300,700' \
  \( +clone -blur 0x40 \) -compose screen -composite "$work/beacon.png"
convert "$work/tile.png" "$work/quill.png" -compose over -composite \
  "$work/beacon.png" -compose over -composite "$work/master.png"

for size in 32 128 256 512; do
  convert "$work/master.png" -resize ${size}x${size} -strip "PNG32:$work/$size.png"
done
cp "$work/32.png" 32x32.png
cp "$work/128.png" 128x128.png
cp "$work/256.png" 128x128@2x.png
convert "$work/32.png" -depth 8 rgba:32x32.rgba
convert "$work/32.png" "$work/128.png" "$work/256.png" icon.ico

# icns: "icns", total length, then one (type, length, PNG) record per size.
python3 - "$work" <<'PY'
import struct, sys
work = sys.argv[1]
records = b""
for kind, size in ((b"ic07", 128), (b"ic08", 256), (b"ic09", 512)):
    png = open(f"{work}/{size}.png", "rb").read()
    records += kind + struct.pack(">I", len(png) + 8) + png
open("icon.icns", "wb").write(b"icns" + struct.pack(">I", len(records) + 8) + records)
PY
