#!/usr/bin/env bash
# Writes the tag writer's fuzz seeds: tiny MPEG-4 audio files in the layouts it meets (moov after
# or before the media data, with and without an item list, two tracks).
set -euo pipefail
cd "$(dirname "$0")/seeds"
tone="-f lavfi -i sine=frequency=440:duration=0.05:sample_rate=8000"
ffmpeg -v error -y $tone -c:a aac -b:a 16k -fflags +bitexact -map_metadata -1 plain.m4a
ffmpeg -v error -y $tone -c:a aac -b:a 16k -movflags +faststart -metadata title=T -metadata artist=A faststart-tags.m4a
ffmpeg -v error -y $tone -f lavfi -i sine=duration=0.05:sample_rate=8000 -map 0 -map 1 -c:a aac -b:a 16k \
  -movflags +faststart two-tracks.m4a
