#!/usr/bin/env bash
# End-to-end: sources that players and ffmpeg read convert here too, and AAC is told by its codec.
# 1. WAV and AIFF files cut short by one to three bytes (an interrupted recording or download), and
#    a WavPack file followed by stray bytes, convert: the audio up to the damage is kept.
# 2. In .m4a files, ALAC, FLAC, Opus and AC-3 audio converts; only AAC audio is skipped as
#    "already AAC" (by default, and with --skip-aac); --no-skip-aac converts it too.
# 3. A file with an audio stream from which nothing decodes (an empty WAV, a FLAC header followed
#    by noise) fails saying that it holds no audio that can be decoded, naming the file.
# Arguments: SOURCE_DIR MAVLET ARTIFACTS_DIR
set -uo pipefail
SRC=$1 MAVLET=$2
. "$SRC/converter/app/tests/e2e_lib.sh"
m2e_setup
S=$M2E_WORK/src OUT=$M2E_WORK/out
mkdir -p "$S" "$OUT"
tone="sine=frequency=440:sample_rate=44100:duration=2"
mk() { ffmpeg -loglevel error -f lavfi -i "$tone" -ac 2 "$@" || m2e_fail "could not make $*"; }
mk "$M2E_WORK/whole.wav"
mk "$M2E_WORK/whole.aif"
mk -c:a wavpack "$M2E_WORK/whole.wv"
for n in 1 2 3; do
  head -c "-$n" "$M2E_WORK/whole.wav" >"$S/cut$n.wav"
  head -c "-$n" "$M2E_WORK/whole.aif" >"$S/cut$n.aif"
done
cp "$M2E_WORK/whole.wv" "$S/trailing.wv"
printf 'stray bytes after the last block' >>"$S/trailing.wv"
mk -c:a alac "$S/alac.m4a"
mk -c:a flac -strict -2 -f mp4 "$S/flac.m4a"
mk -c:a libopus -f mp4 "$S/opus.m4a"
mk -c:a ac3 -f mp4 "$S/ac3.m4a"
mk -c:a aac "$S/aac.m4a"

# 1 and 2, with the default (the preference, on) and with --skip-aac.
for flag in "" --skip-aac; do
  rm -rf "$OUT"/*
  # shellcheck disable=SC2086
  "$MAVLET" --convert $flag --dest "$OUT" "$S"/cut*.wav "$S"/cut*.aif "$S/trailing.wv" "$S"/*.m4a \
    >"$M2E_WORK/out.txt" 2>"$M2E_WORK/err" || m2e_fail "exit status $? ($flag): $(cat "$M2E_WORK/out.txt")"
  for n in cut1.wav cut2.wav cut3.wav cut1.aif cut2.aif cut3.aif trailing.wv alac.m4a flac.m4a opus.m4a ac3.m4a; do
    grep -qF "$(printf 'converted\t%s\t' "$S/$n")" "$M2E_WORK/out.txt" || m2e_fail "$n did not convert ($flag): $(cat "$M2E_WORK/out.txt")"
  done
  grep -qF "$(printf 'skipped\t%s\talready AAC' "$S/aac.m4a")" "$M2E_WORK/out.txt" ||
    m2e_fail "AAC audio was not skipped ($flag): $(cat "$M2E_WORK/out.txt")"
  [ "$(grep -c 'already AAC' "$M2E_WORK/out.txt")" -eq 1 ] || m2e_fail "more than the AAC file skipped: $(cat "$M2E_WORK/out.txt")"
  grep -qF "Mavlet: 11 converted, 1 skipped (already AAC: 1), 0 failed." "$M2E_WORK/err" ||
    m2e_fail "no summary ($flag): $(cat "$M2E_WORK/err")"
done
# The cut files keep all their audio but the last sample.
m2e_check_result "$S/cut3.wav" "$OUT/cut3.m4a"
m2e_check_result "$S/cut2.aif" "$OUT/cut2.m4a"
m2e_check_result "$M2E_WORK/whole.wv" "$OUT/trailing.m4a"
"$MAVLET" --convert --no-skip-aac --dest "$OUT" "$S/aac.m4a" >"$M2E_WORK/out.txt" 2>"$M2E_WORK/err" ||
  m2e_fail "--no-skip-aac: $(cat "$M2E_WORK/out.txt")"
grep -qF "$(printf 'converted\t%s\t%s' "$S/aac.m4a" "$OUT/aac.m4a2")" "$M2E_WORK/out.txt" ||
  m2e_fail "--no-skip-aac did not convert AAC: $(cat "$M2E_WORK/out.txt")"

# 3. Nothing decodes.
ffmpeg -loglevel error -f lavfi -i anullsrc=r=44100:cl=stereo -t 0 "$S/empty.wav" || m2e_fail "empty.wav"
mk "$M2E_WORK/good.flac"
{ head -c 200 "$M2E_WORK/good.flac"; head -c 20000 /dev/urandom; } >"$S/noise.flac"
"$MAVLET" --convert --dest "$OUT" "$S/empty.wav" "$S/noise.flac" >"$M2E_WORK/out.txt" 2>"$M2E_WORK/err"
[ $? -eq 1 ] || m2e_fail "a file without audio did not fail the batch: $(cat "$M2E_WORK/out.txt")"
for n in empty.wav noise.flac; do
  grep -qF "$(printf 'failed\t%s\tThe file holds no audio that can be decoded.' "$S/$n")" "$M2E_WORK/out.txt" ||
    m2e_fail "$n not told as holding no audio: $(cat "$M2E_WORK/out.txt")"
  grep -qF "Mavlet: $S/$n: The file holds no audio that can be decoded." "$M2E_WORK/err" ||
    m2e_fail "the message does not name $n: $(cat "$M2E_WORK/err")"
done
grep -q 'settings may not be supported' "$M2E_WORK/out.txt" && m2e_fail "told as an encoder setting"
[ -z "$(ls -A "$OUT" | grep -v -e '^cut' -e '^trailing' -e '^alac' -e '^flac' -e '^opus' -e '^ac3' -e '^aac')" ] ||
  m2e_fail "left behind: $(ls -A "$OUT")"
echo "PASS: cut and padded files convert, AAC is told by its codec, a file without audio says so"
