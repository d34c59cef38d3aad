#!/usr/bin/env bash
# Draws the two tray icons (a screen with a phone beside it; green while a window streams) at
# 22 and 44 pixels. The PNGs are committed; run this only to change them.
set -euo pipefail
cd "$(dirname "$0")"
draw() {  # draw NAME FILL
  convert -size 44x44 xc:none -stroke '#e8e8e8' -strokewidth 3 \
    -fill "$2" -draw 'roundrectangle 3,7 33,29 3,3' \
    -fill "$3" -draw 'roundrectangle 26,16 41,40 3,3' \
    -stroke none -fill '#e8e8e8' -draw 'rectangle 10,34 22,37' "$1.png"
  convert "$1.png" -resize 22x22 "$1-22.png"
}
draw MenuBarIdle none '#3a3a3a'
draw MenuBarStreaming '#2f9e44' '#2f9e44'
