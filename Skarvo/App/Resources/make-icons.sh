#!/usr/bin/env bash
# Draws the tray icons (a screen with a phone beside it; green while a window streams; crossed
# out while the server is off; with a red mark on a problem) at 22 and 44 pixels. Each line is light with a dark rim, so the glyph reads on light and on dark
# tray panels alike. The PNGs are committed; run this only to change them.
set -euo pipefail
cd "$(dirname "$0")"
dark='#161616'
light='#f2f2f2'
draw() {  # draw NAME SCREEN_FILL PHONE_FILL
  convert -size 44x44 xc:none \
    -stroke "$dark" -strokewidth 7 -fill "$dark" \
    -draw 'roundrectangle 4,6 32,29 3,3' \
    -draw 'roundrectangle 26,15 40,40 3,3' \
    -draw 'rectangle 9,33 23,38' \
    -stroke "$light" -strokewidth 3 -fill "$2" \
    -draw 'roundrectangle 4,6 32,29 3,3' \
    -fill "$3" -draw 'roundrectangle 26,15 40,40 3,3' \
    -stroke none -fill "$light" -draw 'rectangle 10,34 22,37' \
    "PNG32:$1.png"
  convert "$1.png" -filter Lanczos -resize 22x22 "PNG32:$1-22.png"
}
draw MenuBarIdle "$dark" "$dark"
draw MenuBarStreaming '#2f9e44' '#2f9e44'
# Off: the idle glyph, hollow, with a light-rimmed dark stroke across it.
mark() {  # mark NAME BASE DRAWING...
  local name=$1 base=$2; shift 2
  convert "$base.png" "$@" "PNG32:$name.png"
  convert "$name.png" -filter Lanczos -resize 22x22 "PNG32:$name-22.png"
}
draw MenuBarOffBase none none
mark MenuBarOff MenuBarOffBase \
  -stroke "$dark" -strokewidth 8 -draw 'line 5,40 40,4' \
  -stroke "$light" -strokewidth 3 -draw 'line 5,40 40,4'
rm -f MenuBarOffBase.png MenuBarOffBase-22.png
# Problem: the idle glyph with a red disc and a light "!" at its top right.
mark MenuBarProblem MenuBarIdle \
  -stroke "$light" -strokewidth 2 -fill '#d92b2b' -draw 'circle 33,11 33,1' \
  -stroke none -fill "$light" -draw 'rectangle 31,4 35,13' -draw 'rectangle 31,16 35,19'
