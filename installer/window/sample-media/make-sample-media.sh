#!/usr/bin/env bash
# Makes the display media of the sample installer package: a read me in RTF, a licence in HTML,
# a small web site (two pages and a picture), a picture, the window's background and welcome
# pictures, and a short WebM movie with sound. Everything is drawn or generated here
# (ImageMagick, FFmpeg), so the package carries nothing made elsewhere.
# Usage: make-sample-media.sh OUTDIR
set -euo pipefail
OUT=${1:?usage: make-sample-media.sh OUTDIR}
HERE=$(dirname "$(readlink -f "$0")")
mkdir -p "$OUT/Web"
C=(convert -define png:exclude-chunks=date,time)

cp "$HERE/ReadMe.rtf" "$OUT/ReadMe.rtf"
cp "$HERE/License.html" "$OUT/License.html"
cp "$HERE/index.html" "$HERE/details.html" "$OUT/Web/"

# The background: a soft diagonal gradient with faint circles, larger than the window.
"${C[@]}" -size 1000x700 gradient:'#dfe9f5'-'#9fb4cf' \
  -fill '#ffffff22' -stroke none -draw 'circle 150,560 150,300' -draw 'circle 860,120 860,-120' \
  -fill '#ffffff18' -draw 'circle 700,620 700,470' "$OUT/background.png"

# The welcome picture: the product's name on a rounded card.
"${C[@]}" -size 440x250 xc:none -fill '#ffffffd8' -stroke '#8aa2c4' -strokewidth 2 \
  -draw 'roundrectangle 2,2 437,247 18,18' \
  -fill '#2f5f9e' -stroke none -draw 'circle 70,95 70,45' -fill white -draw 'polygon 55,70 55,120 95,95' \
  -fill '#1d2b3f' -pointsize 30 -annotate +140+95 'Kitbay Sampler' \
  -fill '#4a5a70' -pointsize 16 -annotate +140+128 'Sample tools for your studio' \
  -fill '#4a5a70' -pointsize 14 -annotate +40+200 'This installer will guide you through the installation.' \
  "$OUT/welcome.png"

# A picture step: a waveform on a grid, 400x220 pixels, declared at 144 dpi so that a viewer
# that honoured the declared resolution would show it at half size.
"${C[@]}" -size 400x220 xc:'#f7f9fc' -stroke '#d5dde8' -strokewidth 1 \
  -draw 'line 0,55 400,55' -draw 'line 0,110 400,110' -draw 'line 0,165 400,165' \
  -draw 'line 100,0 100,220' -draw 'line 200,0 200,220' -draw 'line 300,0 300,220' \
  -fill none -stroke '#2f7fe0' -strokewidth 3 \
  -draw 'path "M 0,110 C 25,20 50,20 75,110 S 125,200 150,110 S 200,40 225,110 S 275,170 300,110 S 350,70 400,110"' \
  -stroke '#1d2b3f' -strokewidth 1 -fill none -draw 'rectangle 0,0 399,219' \
  -units PixelsPerInch -density 144 "$OUT/Picture.png"
"${C[@]}" -size 120x80 xc:'#2f7fe0' -fill white -pointsize 18 -gravity center -annotate +0+0 'Kitbay' \
  "$OUT/Web/logo.png"

# The movie: four seconds of a test pattern with a tone, VP8 and Vorbis in WebM.
ffmpeg -nostdin -loglevel error -y \
  -f lavfi -i "testsrc2=size=320x240:rate=25:duration=4" \
  -f lavfi -i "sine=frequency=440:sample_rate=44100:duration=4" \
  -c:v libvpx -b:v 300k -c:a libvorbis -shortest "$OUT/Movie.webm"
