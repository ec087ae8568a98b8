#!/usr/bin/env bash
# Draws the tray icon: a black quill with a beacon dot on a clear ground, a
# template image that the desktop tints. Needs ImageMagick; the result is
# kept in the repository and embedded in the program.
set -euo pipefail
cd "$(dirname "$0")"
convert -size 256x256 xc:none -fill black \
  -draw 'translate 128,136 rotate -38 ellipse 0,0 34,92 0,360' \
  -draw 'translate 128,136 rotate -38 rectangle -5,80 5,118' \
  -draw 'circle 66,196 66,170' \
  -fill none -stroke black -strokewidth 10 -draw 'arc 22,152 110,240 200,340' \
  -resize 32x32 -strip PNG32:tray-icon.png
