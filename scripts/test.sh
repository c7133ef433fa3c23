#!/usr/bin/env bash
# Builds every target and runs every test (unit, end-to-end, fuzz smoke runs).
# Does all of its own set-up on a fresh Debian 12 machine.
set -euo pipefail
cd "$(dirname "$0")/.."
# The stages, in order: when one fails, the command says which, and which did not run.
STAGES=(dependencies build tests fuzzing tsan-audio tsan-mavlet)
STAGE=
stage() { STAGE=$1; echo "== $1" >&2; }
report() {
  local status=$? after=0 left=()
  [ $status -eq 0 ] && return
  for s in "${STAGES[@]}"; do
    [ $after -eq 1 ] && left+=("$s")
    [ "$s" = "$STAGE" ] && after=1
  done
  echo "FAIL: the stage \"$STAGE\" failed (status $status); not run: ${left[*]:-none}" >&2
}
trap report EXIT
stage dependencies
bash scripts/deps.sh --test
JOBS=${JOBS:-$(nproc)}
# With ccache (used when installed), objects are shared between clones and work trees of the
# same sources: paths below the source folder are hashed relative to it.
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1
stage build
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$JOBS"
stage tests
bash scripts/with-servers.sh ctest --test-dir build --output-on-failure -j "$JOBS" --timeout 600

# Fuzz smoke runs of every reader of outside data: the audio header reader and rate patcher,
# the property-list reader (saved scan memory, vocabulary) and the version list; about 30 s per target,
# each on a fresh copy of its seed corpus. A crash or a broken invariant fails the run.
stage fuzzing
CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSRK_FUZZ=ON >/dev/null
FUZZERS=(  # target, folder of its sources (binary and seeds), extra libFuzzer options
  "srk_header_fuzz browser/audio/fuzz"
  "srk_fileinfo_fuzz browser/audio/fuzz"
  "srk_tempo_fuzz browser/audio/fuzz -max_len=65536"  # the tempo detector on samples and rates of every kind
  "srk_overview_fuzz browser/audio/fuzz/overview"  # the waveform overview: widths, channel counts, frame counts
  "srk_mono_fuzz browser/audio/fuzz/mono"  # the mono reader under the analysis and the tempo: layouts and options
  "srk_plist_fuzz browser/seeker/fuzz -max_len=8388608"
  "srk_version_list_fuzz browser/library/fuzz -max_len=8388608"
  "pw_desktop_entry_fuzz tapper/fuzz"
  "pw_tag_layout_fuzz tapper/fuzz/tags -max_len=65536"  # Pulsewick's tag layout reader and tag editors
  "installer_rtf_fuzz installer/window/text/fuzz"  # the installer's RTF read me and licence reader
  "installer_script_fuzz installer/core/fuzz"  # the install script and uninstaller record readers
  "installtool_request_fuzz installtool/fuzz"  # installtool's request text parser
  "installtool_session_fuzz installtool/fuzz"  # installtool's session stream (read with rights)
  "mav_atom_fuzz converter/mpeg4/fuzz"  # Mavlet's MPEG-4 atom walker and tag writer
  "mav_library_fuzz converter/library/fuzz"  # Mavlet's music library walker
  "mav_rhythmdb_fuzz converter/library/fuzz/rhythmdb"  # Mavlet's reader and writer of Rhythmbox's library
  "mav_source_fuzz converter/media/fuzz"  # Mavlet's source reader: tags of every kind, pictures of any type
)
cmake --build build-fuzz -j "$JOBS" --target $(for f in "${FUZZERS[@]}"; do echo "${f%% *}"; done)
for entry in "${FUZZERS[@]}"; do
  read -r fuzzer dir options <<<"$entry"
  corpus=build-fuzz/corpus/$fuzzer
  rm -rf "$corpus" && mkdir -p "$corpus"
  cp "$dir"/seeds/* "$corpus"/
  # Property lists nested several hundred thousand levels deep (megabytes: generated, not kept).
  case $fuzzer in
    srk_plist_fuzz) python3 browser/library/fuzz/make-deep-seeds.py "$corpus" ;;
    srk_version_list_fuzz) python3 browser/library/fuzz/make-deep-seeds.py --max-bytes 262144 "$corpus" ;;
  esac
  echo "Fuzzing $fuzzer for 30 s"
  # shellcheck disable=SC2086  # the options are separate words
  "build-fuzz/$dir/$fuzzer" -max_total_time=30 -timeout=10 -rss_limit_mb=2048 $options \
    -artifact_prefix="build-fuzz/$fuzzer-" -print_final_stats=1 "$corpus" 2>"build-fuzz/$fuzzer.log" \
    || { tail -60 "build-fuzz/$fuzzer.log" >&2; echo "FAIL: $fuzzer found a crash (see build-fuzz/$fuzzer.log)" >&2; exit 1; }
done

# The audio engine's tests once more under ThreadSanitizer (reader thread, render thread,
# notifications): about half a minute to build, seconds to run. A reported race fails.
stage tsan-audio
cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSRK_TSAN=ON >/dev/null
cmake --build build-tsan -j "$JOBS" --target srk_audio_tests
TSAN_OPTIONS="halt_on_error=1 exitcode=66" build-tsan/browser/audio/srk_audio_tests --gtest_brief=1

# The audio library's tests (the waveform overview's among them) once more under AddressSanitizer
# and UndefinedBehaviorSanitizer: a read or write past a buffer fails the run.
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSRK_SANITIZE=ON >/dev/null
cmake --build build-asan -j "$JOBS" --target srk_audio_tests
ASAN_OPTIONS="halt_on_error=1 detect_leaks=1" UBSAN_OPTIONS="halt_on_error=1 print_stacktrace=1" \
  build-asan/browser/audio/srk_audio_tests --gtest_brief=1

# Mavlet: the action queue and the conversion task (main thread and task thread) under
# ThreadSanitizer, in the same build folder; a few minutes to build, seconds to run. Skipped when
# Mavlet is not configured (no FFmpeg).
stage tsan-mavlet
if grep -q mav_app_core_tests build-tsan/build.ninja; then
  cmake --build build-tsan -j "$JOBS" --target mav_app_core_tests
  TSAN_OPTIONS="halt_on_error=1 exitcode=66 suppressions=$PWD/converter/app/tests/tsan.supp" \
    build-tsan/converter/app/mav_app_core_tests --gtest_brief=1
fi
