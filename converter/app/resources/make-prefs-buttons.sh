#!/usr/bin/env bash
# Draws the three pictures of the converter window's preferences button (a gear, 32 x 32):
# prefsbtn-n.png (normal), prefsbtn-p.png (pressed), prefsbtn-d.png (disabled). Needs ImageMagick.
set -euo pipefail
cd "$(dirname "$0")"
gear() {  # gear COLOUR BACKGROUND OUT
  convert -size 32x32 xc:"$2" -fill "$1" \
    -draw "translate 16,16 circle 0,0 0,10" \
    -draw "translate 16,16 rectangle -3,-14 3,14" \
    -draw "translate 16,16 rotate 45 rectangle -3,-14 3,14" \
    -draw "translate 16,16 rotate 90 rectangle -3,-14 3,14" \
    -draw "translate 16,16 rotate 135 rectangle -3,-14 3,14" \
    \( -size 32x32 xc:none -fill black -draw "circle 16,16 16,12" \) -compose DstOut -composite \
    -strip "$3"
}
gear '#505050' none prefsbtn-n.png
gear '#1f1f1f' none prefsbtn-p.png
gear '#b4b4b4' none prefsbtn-d.png
