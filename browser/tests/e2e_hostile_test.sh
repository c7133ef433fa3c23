#!/usr/bin/env bash
# The real Soundrake under X on a hostile folder: a pipe named like audio, a pipe in place of
# the resource-fork file beside a file that is not audio, and a name that is not UTF-8. The
# window must come up (listing the folder opens nothing that blocks), selecting the pipe must
# leave it responsive, the odd name must play, and Quit must still end the program.
# usage: e2e_hostile_test.sh SOURCE_DIR SOUNDRAKE_BINARY ARTIFACT_DIR
set -uo pipefail
HERE=$(dirname "$0")
source "$HERE/e2e_lib.sh"
e2e_begin "$@"
e2e_own_library
mkfifo "$E2E_WORK/lib/a pipe.wav" || e2e_fail "mkfifo"
head -c 20000 /dev/urandom >"$E2E_WORK/lib/b junk"
mkfifo "$E2E_WORK/lib/._b junk" || e2e_fail "mkfifo"
sox -n -r 44100 -c 2 -b 16 "$E2E_WORK/lib/tone.wav" synth 3 sine 440 vol 0.5 || e2e_fail "sox"
mv "$E2E_WORK/lib/tone.wav" "$E2E_WORK/lib/c caf"$'\xe9'".wav"

# The command line takes and prints the name by its bytes, and ends on the pipes.
odd="$E2E_WORK/lib/c caf"$'\xe9'".wav"
info=$(timeout 20 "$BIN" --info "$odd") || e2e_fail "--info on the odd name failed"
[ "$info" = "$odd"$'\tplayable\t44100.00\t2\t16\tWAVE\t529200' ] || e2e_fail "--info printed: $info"
scan=$(timeout 20 "$BIN" --scan "$E2E_WORK/lib" --deep) || e2e_fail "--scan --deep failed"
[ "$scan" = "$E2E_WORK/lib/a pipe.wav"$'\n'"$odd" ] || e2e_fail "--scan --deep printed: $scan"

e2e_start "$BIN"
xdotool key --clearmodifiers Right
# A pipe is never opened for sound: selecting it answers at once that it cannot be played.
e2e_wait_trace "cannot play /.*/a pipe.wav" 10 || e2e_fail "selecting the pipe did not answer"
xdotool key --clearmodifiers Down
e2e_wait_trace "play /.*/c caf.*\.wav" 10 || e2e_fail "the name that is not UTF-8 was not selected"
e2e_screenshot "$ART/hostile.png"
grep -q "current /.*/b junk" "$E2E_WORK/err" && e2e_fail "a file that is not audio was listed"
e2e_quit
echo "e2e hostile: ok"
