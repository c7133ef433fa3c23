#!/usr/bin/env bash
# bench/run analysis-calibrate: the mean and spread of every unscaled timbre measure over a
# varied set of generated sounds. The scales in browser/analysis/SoundAnalysis.cpp are this set's
# medians and standard deviations, printed by `bench/run similar-devset fit --write`.
set -euo pipefail
SET="$BENCH_WORK/calibrate"
if [ ! -f "$SET/.done" ]; then
  rm -rf "$SET" && mkdir -p "$SET"
  i=0
  for f in 50 70 100 150 220 330 500 800 1200 2000; do
    for w in sine square sawtooth triangle pluck; do
      for env in "fade 0 0.3 0.28" "fade 0.01 1.5 1.2" "fade 0.5 3 1"; do
        i=$((i+1)); d=$(echo "$env" | awk '{print $3}')
        sox -n -r 44100 -b 16 "$SET/c$i.wav" synth "$d" $w $f $env
      done
    done
  done
  for n in whitenoise pinknoise brownnoise; do
    for flt in "highpass 8000" "highpass 3000" "bandpass 1000 500" "lowpass 300" "bandpass 4000 2000"; do
      for env in "fade 0 0.1 0.09" "fade 0 0.6 0.55" "fade 0.2 2.5 2"; do
        i=$((i+1)); d=$(echo "$env" | awk '{print $3}')
        sox -n -r 44100 -b 16 "$SET/c$i.wav" synth "$d" $n $flt $env
      done
    done
  done
  for f in 60 90; do for _ in 1 2 3; do i=$((i+1)); sox -n -r 44100 -b 16 "$SET/c$i.wav" synth 0.5 sine $((f*4)):$f fade 0 0.5 0.45; done; done
  touch "$SET/.done"
fi
"$SRK_BUILD/bench/srk_bench_analysis" measures "$SET"/*.wav | tail -2
echo "analysis-calibrate value $(ls "$SET"/*.wav | wc -l) sounds"
