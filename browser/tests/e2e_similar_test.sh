#!/usr/bin/env bash
# The real Soundrake under X: "Analyze Sounds" indexes the Seeker's list in the background
# with its progress in the status bar, filter terms narrow the list by what the index knows,
# and "Find Similar" on a kick lists the indexed sounds nearest first, a kick at the top.
# usage: e2e_similar_test.sh SOURCE_DIR SOUNDRAKE_BINARY ARTIFACT_DIR
set -uo pipefail
HERE=$(dirname "$0")
source "$HERE/e2e_lib.sh"
e2e_begin "$@"
e2e_start "$BIN"

xdotool key --clearmodifiers ctrl+f
e2e_wait_trace "seeker status [0-9]+ files found" 20 || e2e_fail "the Seeker did not list the library"
listed=$(grep -oE "soundrake: seeker status [0-9]+ files found" "$E2E_WORK/err" | tail -1 | grep -oE "[0-9]+")
xdotool key --clearmodifiers ctrl+shift+i
e2e_wait_trace "analysis started: $listed files" 10 || e2e_fail "Analyze Sounds did not start on the $listed listed files"
e2e_screenshot "$ART/similar-analysing.png"
e2e_wait_trace "analysis finished: Analysed $listed files" 120 || e2e_fail "the analysis did not finish"
# The index is the same one the command line reads.
[ -s "$XDG_DATA_HOME/Soundrake/analysis.sqlite" ] || e2e_fail "no index in the data folder"

# Filter terms: the window lists what the command line lists for the same terms.
want=$("$BIN" --scan "$E2E_WORK/lib" --filter "len:<1s" | wc -l)
[ "$want" -ge 3 ] || e2e_fail "the command line found only $want sounds under a second"
xdotool type --delay 30 "len:<1s"
xdotool key --clearmodifiers Return
e2e_wait_trace "seeker status $want files found" 10 || e2e_fail "the filter len:<1s did not list the $want short sounds"
e2e_screenshot "$ART/similar-filter.png"
# Terms together: the loops between 80 and 160 BPM (the demo library's loops are 90 to 140).
want=$("$BIN" --scan "$E2E_WORK/lib" --filter "is:loop bpm:80-160" | wc -l)
[ "$want" -ge 3 ] || e2e_fail "the command line found only $want loops between 80 and 160 BPM"
xdotool key --clearmodifiers ctrl+a
xdotool type --delay 30 "is:loop bpm:80-160"
xdotool key --clearmodifiers Return
e2e_wait_trace "seeker status $want files found" 10 || e2e_fail "the filter is:loop bpm:80-160 did not list the $want loops"
e2e_screenshot "$ART/similar-filter-bpm.png"

# A kick, then Find Similar: the nearest indexed sound is the other kick.
xdotool key --clearmodifiers ctrl+a
xdotool type --delay 30 "Kick Deep"
xdotool key --clearmodifiers Return
e2e_wait_trace "seeker status 1 files? found" 10 || e2e_fail "the filter did not find Kick Deep"
xdotool mousemove --window "$E2E_WID" 100 202 click 1
e2e_wait_trace "play /.*Kick Deep" 5 || e2e_fail "a click on Kick Deep did not play it"
xdotool key --clearmodifiers ctrl+shift+l
e2e_wait_trace "similar: [0-9]+ files like .*Kick Deep" 20 || e2e_fail "Find Similar did not list sounds"
e2e_wait_trace "seeker status Sounds like .*Kick Deep.*nearest first .* $((listed - 1)) files found" 10 ||
  e2e_fail "the status line does not say what the list is, or the list is not every other indexed sound"
e2e_screenshot "$ART/similar-kick.png"
# The order, as the command line reads it from the same index: another kick comes first.
first=$("$BIN" --similar "$E2E_WORK/lib/Drums/Kicks/Kick Deep.aif" --count 1 | cut -f1)
case "$first" in *"/Kicks/"*Kick*) ;; *) e2e_fail "the nearest sound to Kick Deep is $first, not a kick" ;; esac
e2e_quit
echo "e2e similar: ok"
