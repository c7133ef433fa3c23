#!/usr/bin/env bash
# bench/run convert: 10 minutes of 44.1 kHz stereo audio in five 2-minute WAVE files converted to
# AAC at 128 kbit/s with `Mavlet --convert` (tags, final names, one process for the batch),
# against `ffmpeg -c:a aac -b:a 128k` run on each file, in the same run, the two taking turns 3 times;
# the best times are compared. Last line: "convert ratio R".
set -euo pipefail
IN="$BENCH_WORK/convert-in"
MAVLET="$SRK_BUILD/bin/Mavlet"
[ -x "$MAVLET" ] || { echo "bench/run convert: Mavlet was not built (FFmpeg missing?)" >&2; exit 1; }
mkdir -p "$IN"
for i in 1 2 3 4 5; do
  f="$IN/part$i.wav"
  [ -f "$f" ] || ffmpeg -loglevel error -f lavfi -i "sine=frequency=$((200 * i)):sample_rate=44100:duration=120" \
    -f lavfi -i "anoisesrc=color=pink:amplitude=0.2:sample_rate=44100:duration=120" \
    -filter_complex "[0][1]amix=inputs=2,aformat=channel_layouts=stereo" -metadata title="Part $i" "$f"
done
cat "$IN"/*.wav >/dev/null  # both sides read from the page cache
export XDG_CONFIG_HOME="$BENCH_WORK/convert-config"  # settings of its own, never the user's
ours_run() {
  rm -rf "$BENCH_WORK/convert-ours" && mkdir -p "$BENCH_WORK/convert-ours"
  "$MAVLET" --convert --bitrate 128 --dest "$BENCH_WORK/convert-ours" --flat "$IN"/*.wav 2>/dev/null
}
theirs_run() {
  rm -rf "$BENCH_WORK/convert-ffmpeg" && mkdir -p "$BENCH_WORK/convert-ffmpeg"
  for f in "$IN"/*.wav; do
    ffmpeg -loglevel error -nostdin -i "$f" -c:a aac -b:a 128k "$BENCH_WORK/convert-ffmpeg/$(basename "$f" .wav).m4a"
  done
}
# The two sides take turns (3 rounds), so that the load of a shared machine falls on both alike;
# the best wall time of each side is compared. Their CPU times (user + system) are shown too.
TIMEFORMAT='%R %U %S'
measure() {  # prints "wall cpu" in seconds of one run of a function
  local t
  t=$( { time "$1" >/dev/null 2>&1; } 2>&1 )
  awk -v t="$t" 'BEGIN { split(t, f, " "); printf "%.3f %.3f\n", f[1], f[2] + f[3] }'
}
ow=""; oc=""; tw=""; tc=""
for _ in 1 2 3; do
  read -r w c < <(measure ours_run)
  if [ -z "$ow" ] || awk -v a="$w" -v b="$ow" 'BEGIN { exit !(a < b) }'; then ow=$w; oc=$c; fi
  read -r w c < <(measure theirs_run)
  if [ -z "$tw" ] || awk -v a="$w" -v b="$tw" 'BEGIN { exit !(a < b) }'; then tw=$w; tc=$c; fi
done
[ "$(ls "$BENCH_WORK/convert-ours" | wc -l)" -eq 5 ] || { echo "bench/run convert: Mavlet did not convert every file" >&2; exit 1; }
awk -v ow="$ow" -v oc="$oc" -v tw="$tw" -v tc="$tc" 'BEGIN {
  printf "Mavlet %.3f s (cpu %.3f s), ffmpeg %.3f s (cpu %.3f s) for 10 min of audio in 5 files\n", ow, oc, tw, tc
  printf "cpu ratio %.3f\n", oc / tc
  printf "convert ratio %.3f\n", ow / tw }'
