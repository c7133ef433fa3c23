#!/usr/bin/env bash
# bench/run convert-batch: eight 60-second stereo MP3 files of 128 kbit/s converted to AAC at
# 128 kbit/s by `Mavlet --convert` with one worker per core (its default), against ffmpeg
# converting them one after another, and against two ffmpeg processes at once (`xargs -P 2`).
# The sides take turns 3 times and the best wall times are compared. Prints the ratio against the
# two ffmpeg processes, and as its last line "convert-batch ratio R" (against one after another).
set -euo pipefail
IN="$BENCH_WORK/convert-batch-in"
MAVLET="$SRK_BUILD/bin/Mavlet"
[ -x "$MAVLET" ] || { echo "bench/run convert-batch: Mavlet was not built (FFmpeg missing?)" >&2; exit 1; }
mkdir -p "$IN"
for i in 1 2 3 4 5 6 7 8; do
  f="$IN/track$i.mp3"
  [ -f "$f" ] || ffmpeg -loglevel error -f lavfi -i "sine=frequency=$((110 * i)):sample_rate=44100:duration=60" \
    -f lavfi -i "anoisesrc=color=pink:amplitude=0.2:sample_rate=44100:duration=60" \
    -filter_complex "[0][1]amix=inputs=2,aformat=channel_layouts=stereo" -c:a libmp3lame -b:a 128k \
    -metadata title="Track $i" -metadata track="$i/8" "$f"
done
cat "$IN"/*.mp3 >/dev/null  # every side reads from the page cache
export XDG_CONFIG_HOME="$BENCH_WORK/convert-batch-config"  # settings of its own, never the user's
CORES=$(nproc)
ours_run() {
  rm -rf "$BENCH_WORK/cb-ours" && mkdir -p "$BENCH_WORK/cb-ours"
  "$MAVLET" --convert --bitrate 128 --jobs "$CORES" --dest "$BENCH_WORK/cb-ours" --flat "$IN"/*.mp3 2>/dev/null
}
serial_run() {
  rm -rf "$BENCH_WORK/cb-serial" && mkdir -p "$BENCH_WORK/cb-serial"
  for f in "$IN"/*.mp3; do
    ffmpeg -loglevel error -nostdin -i "$f" -map 0:a -c:a aac -b:a 128k "$BENCH_WORK/cb-serial/$(basename "$f" .mp3).m4a"
  done
}
pair_run() {
  rm -rf "$BENCH_WORK/cb-pair" && mkdir -p "$BENCH_WORK/cb-pair"
  printf '%s\0' "$IN"/*.mp3 | OUT="$BENCH_WORK/cb-pair" xargs -0 -P 2 -I{} \
    sh -c 'ffmpeg -loglevel error -nostdin -i "$1" -map 0:a -c:a aac -b:a 128k "$OUT/$(basename "$1" .mp3).m4a"' _ {}
}
TIMEFORMAT='%R'
measure() {  # wall seconds of one run of a function
  { time "$1" >/dev/null 2>&1; } 2>&1
}
best() { awk -v a="$1" -v b="$2" 'BEGIN { print (b == "" || a < b) ? a : b }'; }
ow=""; sw=""; pw=""
for _ in 1 2 3; do
  ow=$(best "$(measure ours_run)" "$ow")
  sw=$(best "$(measure serial_run)" "$sw")
  pw=$(best "$(measure pair_run)" "$pw")
done
[ "$(ls "$BENCH_WORK/cb-ours" | wc -l)" -eq 8 ] || { echo "bench/run convert-batch: Mavlet did not convert every file" >&2; exit 1; }
awk -v ow="$ow" -v sw="$sw" -v pw="$pw" -v n="$CORES" 'BEGIN {
  printf "Mavlet (%d at once) %.3f s, ffmpeg one after another %.3f s, two ffmpeg at once %.3f s for 8 min of audio in 8 files\n", n, ow, sw, pw
  printf "convert-batch ratio against xargs -P 2: %.3f\n", ow / pw
  printf "convert-batch ratio %.3f\n", ow / sw }'
