#!/usr/bin/env bash
# Draws the installer window's own pictures as PNG with ImageMagick: the outline's bullets, the
# volume chooser's selection ring, green arrow, stop sign and disk icon, and the link cursor.
# Usage: make-pictures.sh [OUTDIR]   (default: the folder of this script)
# The results are committed beside this script; run it again after changing a drawing.
set -euo pipefail
OUT=${1:-$(dirname "$(readlink -f "$0")")}
mkdir -p "$OUT"
C=(convert -define png:exclude-chunks=date,time)

bullet() {  # name, fill, rim, shine
  "${C[@]}" -size 12x12 xc:none -fill "$2" -stroke "$3" -strokewidth 1 -draw 'circle 6,6 6,1' \
    -fill "$4" -stroke none -draw 'circle 4.5,4.5 4.5,3' "$OUT/$1.png"
}
bullet bluebullet '#2f7fe0' '#1c5fb0' '#a9d0ff'
bullet graybullet '#9a9a9a' '#7a7a7a' '#dcdcdc'
bullet disabledbullet '#e6e6e6' '#bdbdbd' '#f7f7f7'

# The selection ring: a rounded, translucent blue frame around the 64x64 icon placed at (6, 6).
"${C[@]}" -size 76x94 xc:none -fill '#3d8ee633' -stroke '#3d8ee6' -strokewidth 2 \
  -draw 'roundrectangle 2,2 73,91 10,10' "$OUT/ring.png"

# The green arrow, drawn in the ring's size: a downward arrow in the lower right of the icon.
"${C[@]}" -size 76x94 xc:none -fill '#2eaa3c' -stroke '#1b7a26' -strokewidth 1.5 \
  -draw 'polygon 52,44 64,44 64,58 71,58 58,72 45,58 52,58' "$OUT/greenarrow.png"

# The stop sign: a red octagon with a white bar, 32x32.
"${C[@]}" -size 32x32 xc:none -fill '#d8261c' -stroke '#8c130c' -strokewidth 1.5 \
  -draw 'polygon 10,1 22,1 31,10 31,22 22,31 10,31 1,22 1,10' \
  -fill white -stroke none -draw 'rectangle 7,13 25,19' "$OUT/stop.png"

# A disk for volumes without an icon of their own.
"${C[@]}" -size 64x64 xc:none -fill '#c9ced6' -stroke '#6d737c' -strokewidth 2 \
  -draw 'roundrectangle 4,16 60,50 6,6' -fill '#9aa1ab' -stroke none -draw 'rectangle 8,40 56,46' \
  -fill '#3bd16f' -draw 'circle 50,24 50,21' "$OUT/disk.png"

# The link cursor: an arrow with a small chain link; its hot spot is the top left corner.
"${C[@]}" -size 20x20 xc:none -fill black -stroke white -strokewidth 1 \
  -draw 'polygon 1,1 1,15 5,11 8,17 10,16 7,10 12,10' \
  -fill none -stroke '#2f7fe0' -strokewidth 1.6 -draw 'roundrectangle 11,13 17,17 2,2' \
  -draw 'roundrectangle 14,15 19,19 2,2' "$OUT/linkCursor.png"
