#!/usr/bin/env bash
# bench/run timbre-steadiness: how far each timbre measure moves when a sound goes through
# another recording chain that leaves the instrument as it was, in units of the measure's
# spread. The generated calibration set (bench/analysis-calibrate.sh) is passed through seven
# chains with sox:
#   bright, dark  a tilt of the spectrum: shelves of -8/+8 dB at 250 Hz and 4 kHz, either way
#   room          a short room reverb (reverb 30 50 30) with half a second of tail
#   lp            a low-pass at 8 kHz
#   r22, r48      resampled to 22.05 kHz and to 48 kHz
#   noise         a white noise floor at -60 dBFS
# Each copy is measured (srk_bench_analysis measures) and bench/timbre-steadiness.py prints,
# per measure, the root mean square of its movement (after the vector's scaling: tanh of the
# standardised value) over the sounds and chains, over the standard deviation of the scaled
# measure across the set. kMovement in browser/analysis/SoundAnalysis.cpp holds these
# figures; the vector leaves out the measures that move more than kMostMovement. sox runs
# with -R (its random generators seeded), so the figures are the same on every run over one
# calibration set; a calibration set made afresh (its noises are random) moves them by up to
# about 0.02, which leaves the same measures out.
set -euo pipefail
CAL="$BENCH_WORK/calibrate"
SET="$BENCH_WORK/calibrate-chains"
bash "$(dirname "$0")/analysis-calibrate.sh" >/dev/null
chain() {
  case $1 in
    bright) echo "gain -12 bass -8 250 treble 8 4000" ;;
    dark) echo "gain -12 bass 8 250 treble -8 4000" ;;
    room) echo "gain -6 pad 0 0.5 reverb 30 50 30" ;;
    lp) echo "lowpass 8000" ;;
    r22) echo "rate 22050" ;;
    r48) echo "rate 48000" ;;
  esac
}
CHAINS="bright dark room lp r22 r48 noise"
if [ ! -f "$SET/.done" ]; then
  rm -rf "$SET" && mkdir -p "$SET"
  for c in $CHAINS; do mkdir -p "$SET/$c"; done
  for f in "$CAL"/*.wav; do
    name=$(basename "$f")
    for c in $CHAINS; do
      if [ "$c" = noise ]; then
        sox -R -n -r "$(soxi -r "$f")" -c "$(soxi -c "$f")" -b 16 "$SET/floor.wav" synth "$(soxi -D "$f")" whitenoise vol 0.001
        sox -R -m -v 1 "$f" -v 1 "$SET/floor.wav" -b 16 "$SET/$c/$name" 2>/dev/null
      else
        # shellcheck disable=SC2046
        sox -R "$f" -b 16 "$SET/$c/$name" $(chain "$c") 2>/dev/null
      fi
    done
  done
  rm -f "$SET/floor.wav"
  touch "$SET/.done"
fi
"$SRK_BUILD/bench/srk_bench_analysis" measures "$CAL"/*.wav >"$SET/original.tsv" 2>/dev/null
for c in $CHAINS; do
  "$SRK_BUILD/bench/srk_bench_analysis" measures "$SET/$c"/*.wav >"$SET/$c.tsv" 2>/dev/null
done
exec /usr/bin/python3 "$(dirname "$0")/timbre-steadiness.py" "$SET/original.tsv" $(for c in $CHAINS; do echo "$SET/$c.tsv"; done)
