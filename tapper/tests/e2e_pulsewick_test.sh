#!/usr/bin/env bash
# End to end: the real Pulsewick over a real MPRIS music player (mpv with its MPRIS plugin,
# playing a tagged MP3 with a window) on a private session bus, under a private X server
# with the openbox window manager. Usage: e2e_pulsewick_test.sh SOURCE_DIR PULSEWICK ARTIFACTS
# The sound goes to the caller's sound server when there is one (scripts/with-servers.sh),
# else nowhere.
set -uo pipefail
SRC=$1 PW=$2 ART=$3
if [ -z "${PW_E2E_INNER:-}" ]; then
  export PW_E2E_INNER=1
  exec bash "$SRC/scripts/with-wm.sh" dbus-run-session -- bash "$0" "$@"
fi

fail() {
  echo "FAIL: $*" >&2
  echo "  active window $(active_window 2>/dev/null), player ${MPV_WIN:-?}, panel ${PANEL:-?}," \
       "player running: $(kill -0 ${MPV_PID:-0} 2>/dev/null && echo yes || echo no)" >&2
  [ -f "$W/pw.err" ] && sed 's/^/  pulsewick: /' "$W/pw.err" | tail -30 >&2
  [ -f "$W/mpv.log" ] && sed 's/^/  mpv: /' "$W/mpv.log" | tail -10 >&2
  exit 1
}
W=$(mktemp -d /tmp/pw-e2e.XXXXXX)
cleanup() {
  for p in ${PW_PID:-} ${MPV_PID:-} ${OTHER_PID:-}; do kill "$p" 2>/dev/null; done
  rm -rf "$W"
}
trap cleanup EXIT
mkdir -p "$ART"
export XDG_CONFIG_HOME="$W/config" SRK_TRACE=1 QT_QPA_PLATFORM=xcb
unset WAYLAND_DISPLAY XDG_SESSION_TYPE
MPRIS_PLUGIN=/usr/lib/mpv-mpris/mpris.so
for tool in mpv xdotool xprop xwininfo ffmpeg ffprobe dbus-send xmessage import; do
  command -v $tool >/dev/null || fail "$tool is missing"
done
[ -f "$MPRIS_PLUGIN" ] || fail "the mpv MPRIS plugin is missing (Debian package mpv-mpris)"

# wait_for SECONDS COMMAND...: polls until the command succeeds.
wait_for() {
  local deadline=$((SECONDS + $1)); shift
  until "$@"; do [ $SECONDS -lt $deadline ] || return 1; sleep 0.1; done
}
trace_count() { grep -cE "^pulsewick: $1" "$W/pw.err"; }
# wait_trace PATTERN N: until the trace has at least N lines matching PATTERN.
wait_trace() { wait_for 15 bash -c "[ \$(grep -cE '^pulsewick: $1' '$W/pw.err') -ge $2 ]"; }
# find_window SEARCH-ARGS...: the first window xdotool finds within 10 s (a search can fail
# when a window goes away while it looks, so it is retried).
find_window() {
  local deadline=$((SECONDS + 10)) w
  while [ $SECONDS -lt $deadline ]; do
    w=$(xdotool search "$@" 2>/dev/null | head -1)
    [ -n "$w" ] && { echo "$w"; return 0; }
    sleep 0.1
  done
  return 1
}
# activate WINDOW: makes it the active window, retrying while the window manager settles.
activate() {
  local want deadline=$((SECONDS + 10))
  want=$(printf '0x%x' "$1")
  while [ $SECONDS -lt $deadline ]; do
    xdotool windowactivate "$1" 2>/dev/null
    sleep 0.2
    [ "$(active_window)" = "$want" ] && return 0
  done
  return 1
}
# position WINDOW: "X Y" of a window's top left corner on the screen.
position() {
  xwininfo -id "$1" | awk '/Absolute upper-left X/ {x=$NF} /Absolute upper-left Y/ {y=$NF} END {print x, y}'
}
active_window() { xprop -root _NET_ACTIVE_WINDOW | awk '{print $NF}'; }
panel_visible() { [ -n "$(xdotool search --onlyvisible --name '^Pulsewick$' 2>/dev/null)" ]; }
panel_hidden() { xdotool search --onlyvisible --name '^Pulsewick$' >/dev/null 2>&1; [ $? -eq 1 ]; }
tbpm() { ffprobe -v error -show_entries format_tags=TBPM -of default=nw=1:nk=1 "$W/song.mp3"; }
audio_md5() { ffmpeg -v error -i "$W/song.mp3" -map 0:a -c copy -f md5 -; }
shot() { import -window root "$ART/pulsewick-$1.png" 2>/dev/null; }

# A real tagged track: one minute of tone, ID3v2.3 with a title.
ffmpeg -v error -f lavfi -i "sine=f=330:d=60" -id3v2_version 3 -metadata title=Groove -metadata artist=Band \
  "$W/song.mp3" || fail "cannot make the track"
MD5=$(audio_md5)

# Pulsewick starts the player itself from the desktop entry its settings name.
AO=null
[ -n "${PULSE_RUNTIME_PATH:-}${PULSE_SERVER:-}" ] && AO=pulse,null
export XDG_DATA_HOME="$W/data"
mkdir -p "$XDG_CONFIG_HOME/Pulsewick" "$XDG_DATA_HOME/applications"
printf '[General]\nMusic%%20Player=mpv\nMusic%%20Player%%20Desktop%%20Entry=mpv.desktop\n' \
  >"$XDG_CONFIG_HOME/Pulsewick/Pulsewick.ini"
cat >"$XDG_DATA_HOME/applications/mpv.desktop" <<ENTRY
[Desktop Entry]
Type=Application
Name=Test player
Categories=AudioVideo;Audio;Player;
Exec=mpv --no-config --force-window=yes --ao=$AO --loop-file=inf --geometry=520x320+60+60 --title=Groove-player --script=$MPRIS_PLUGIN --log-file=$W/mpv.log $W/song.mp3 %U
ENTRY

"$PW" >"$W/pw.out" 2>"$W/pw.err" &
PW_PID=$!
mpris_up() {
  dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
    org.freedesktop.DBus.ListNames 2>/dev/null | grep -q 'org.mpris.MediaPlayer2.mpv'
}
wait_for 20 mpris_up || fail "Pulsewick did not start the player"
MPV_WIN=$(find_window --onlyvisible --name '^Groove-player$') || fail "no player window"
MPV_PID=$(xdotool getwindowpid "$MPV_WIN")
if [ "$AO" != null ]; then
  wait_for 30 grep -q 'AO: \[pulse\]' "$W/mpv.log" || { grep -iE "ao|audio|pulse" "$W/mpv.log" | tail -15 >&2; fail "the player does not play through the sound server"; }
fi
wait_trace ready 1 || fail "Pulsewick did not start"

# The panel follows the player's window.
activate "$MPV_WIN" || fail "cannot activate the player's window"
wait_trace 'active 1' 1 || fail "the player's window is active but Pulsewick did not notice"
wait_for 5 panel_visible || fail "no panel while the player's window is active"
PANEL=$(find_window --onlyvisible --name '^Pulsewick$')
# It floats: kept above, and above the active player's window in the stacking order.
xprop -id "$PANEL" _NET_WM_STATE | grep -q _NET_WM_STATE_ABOVE || fail "the panel is not kept above other windows"
stacking() { xprop -root _NET_CLIENT_LIST_STACKING | tr ',' '\n' | grep -n "$(printf '0x%x' "$1")\$" | cut -d: -f1; }
[ "$(stacking "$PANEL")" -gt "$(stacking "$MPV_WIN")" ] || fail "the panel is below the player's window"
sleep 0.5; shot 1-over-player

xmessage -name pwother -geometry 300x80+700+500 "another program" &
OTHER_PID=$!
OTHER_WIN=$(find_window --onlyvisible --classname '^pwother$')
[ -n "$OTHER_WIN" ] || fail "no other window"
activate "$OTHER_WIN" || fail "cannot activate another window"
wait_trace 'active 0' 1 || fail "another window became active but the panel stayed"
wait_for 5 panel_hidden || fail "the panel did not hide"
shot 2-other-window
activate "$MPV_WIN" || fail "cannot activate the player's window again"
wait_trace 'active 1' 2 || fail "the panel did not come back with the player"
wait_for 5 panel_visible || fail "the panel is not shown again"
sleep 0.3

# Clicks on the pad at 120 BPM; the player's window stays active.
read -r PAD_X PAD_Y STORE_X STORE_Y LIGHT_X LIGHT_Y < <(grep -oE 'shown pad=[0-9,]+ store=[0-9,]+ light=[0-9,]+' "$W/pw.err" |
  tail -1 | sed -E 's/shown pad=([0-9]+),([0-9]+) store=([0-9]+),([0-9]+) light=([0-9]+),([0-9]+)/\1 \2 \3 \4 \5 \6/')
[ -n "${PAD_X:-}" ] || fail "no panel layout in the trace"
xdotool mousemove --window "$PANEL" "$PAD_X" "$PAD_Y" click --repeat 9 --delay 500 1
wait_trace 'readout' 9 || fail "the clicks on the pad were not taken as taps"
READOUT=$(grep -oE '^pulsewick: readout [0-9]+' "$W/pw.err" | tail -1 | awk '{print $3}')
echo "readout after clicks at 120 BPM: $READOUT"
[ "$READOUT" -ge 112 ] && [ "$READOUT" -le 128 ] || fail "readout $READOUT is not near 120"
[ "$(active_window)" = "$(printf '0x%x' "$MPV_WIN")" ] || fail "a click on the panel took the active window from the player"
shot 3-after-taps
# Resting on the pad shows how to tap with keys.
xdotool mousemove --window "$PANEL" 5 5 sleep 0.2 mousemove --window "$PANEL" "$PAD_X" "$PAD_Y" sleep 0.2 mousemove_relative 3 3; sleep 1.5; shot 3a-pad-tooltip
xdotool mousemove --window "$MPV_WIN" 100 100; sleep 0.5  # the tip goes

# Store the readout into the playing track.
xdotool mousemove --window "$PANEL" "$STORE_X" "$STORE_Y" click 1
wait_trace "stored $READOUT " 1 || fail "Store did not write the tempo"
[ "$(tbpm)" = "$READOUT" ] || fail "the track's TBPM is $(tbpm), not $READOUT"
[ "$(audio_md5)" = "$MD5" ] || fail "the audio changed"
[ "$(ffprobe -v error -show_entries format_tags=title -of default=nw=1:nk=1 "$W/song.mp3")" = Groove ] || fail "the title was lost"
# The outcome shows in the panel's notice line, which goes after a few seconds and takes
# its line with it.
height() { xwininfo -id "$1" | awk '/Height:/ {print $NF}'; }
wait_trace "notice Stored $READOUT BPM in “Groove”" 1 || fail "the panel did not say the tempo was stored"
sleep 0.3; shot 3b-stored
wait_for 10 bash -c "[ \$(xwininfo -id $PANEL | awk '/Height:/ {print \$NF}') -lt $(height "$PANEL") ]" ||
  fail "the notice did not go, or left its space ($(height "$PANEL") px)"
PLAIN_HEIGHT=$(height "$PANEL")
# A track the user may not change: the panel says why, the track stays as it was.
chmod 0444 "$W/song.mp3"
SUM_BEFORE=$(md5sum <"$W/song.mp3")
xdotool mousemove --window "$PANEL" "$STORE_X" "$STORE_Y" click 1
wait_trace "notice Not stored: “Groove”: the file is write-protected" 1 || fail "the panel did not say why the tempo was not stored"
sleep 0.3; shot 3c-not-stored
[ "$(md5sum <"$W/song.mp3")" = "$SUM_BEFORE" ] || fail "a write-protected track was changed"
grep -c "could not store the tempo: $W/song.mp3: the file is write-protected" "$W/pw.err" | grep -qx 1 ||
  fail "the failure line is not one line naming the path once"
chmod 0644 "$W/song.mp3"
wait_for 10 bash -c "[ \$(xwininfo -id $PANEL | awk '/Height:/ {print \$NF}') -eq $PLAIN_HEIGHT ]" ||
  fail "the panel did not shrink back after the failure notice"

# The command line writes into the same track.
"$PW" --store-bpm 97 || fail "--store-bpm 97 failed"
[ "$(tbpm)" = 97 ] || fail "--store-bpm wrote $(tbpm)"
[ "$(audio_md5)" = "$MD5" ] || fail "the audio changed after --store-bpm"
for bad in 0 1000 abc; do
  "$PW" --store-bpm "$bad" 2>/dev/null; rc=$?
  [ $rc -eq 2 ] || fail "--store-bpm $bad exited $rc, not 2"
done

# Ctrl-click gives the panel the keyboard; the player stays the followed window; a held key is one tap.
xdotool mousemove --window "$PANEL" "$PAD_X" "$PAD_Y" keydown ctrl click 1 keyup ctrl
wait_for 5 bash -c "[ \"\$(xprop -root _NET_ACTIVE_WINDOW | awk '{print \$NF}')\" = \"$(printf '0x%x' "$PANEL")\" ]" ||
  fail "Ctrl-click did not give the panel the keyboard"
sleep 0.3
[ "$(trace_count 'active 0')" -eq 1 ] || fail "the panel taking the keyboard made the player inactive"
TAPS=$(trace_count readout)
xdotool keydown space; sleep 1.5; xdotool keyup space; sleep 0.3
[ "$(trace_count readout)" -eq $((TAPS + 1)) ] || fail "a held key gave $(($(trace_count readout) - TAPS)) taps"
[ "$(trace_count 'key repeat dropped')" -ge 1 ] || fail "no auto-repeat was seen while the key was held"
# Modifier and lock keys alone are no taps; Shift+A and Ctrl+Q are one tap each.
TAPS=$(trace_count readout)
for k in shift ctrl super Caps_Lock Num_Lock Caps_Lock Num_Lock ISO_Level3_Shift; do xdotool key "$k"; sleep 0.1; done
sleep 0.3
[ "$(trace_count readout)" -eq "$TAPS" ] || fail "modifier or lock keys gave $(($(trace_count readout) - TAPS)) taps"
xdotool key shift+a; sleep 0.3
[ "$(trace_count readout)" -eq $((TAPS + 1)) ] || fail "Shift+A gave $(($(trace_count readout) - TAPS)) taps"
xdotool key ctrl+q; sleep 0.3
[ "$(trace_count readout)" -eq $((TAPS + 2)) ] || fail "Ctrl+Q gave $(($(trace_count readout) - TAPS - 1)) taps"
kill -0 $PW_PID 2>/dev/null || fail "Ctrl+Q quit Pulsewick"
TAPS=$(trace_count readout)
shot 4-keyboard

# Dragging a light moves the panel and leaves the light as it is.
BEFORE=$(position "$PANEL")
xdotool mousemove --window "$PANEL" "$LIGHT_X" "$LIGHT_Y" mousedown 1
for step in 1 2 3 4 5 6; do xdotool mousemove_relative -- -50 30; sleep 0.05; done
xdotool mouseup 1
sleep 0.5
MOVED=$(position "$PANEL")
[ "$MOVED" != "$BEFORE" ] || fail "dragging a light did not move the panel"
[ "$(trace_count readout)" -eq "$TAPS" ] || fail "pressing a light counted as a tap"
echo "panel dragged from $BEFORE to $MOVED"

# The panel has no minimise or maximise; minimised all the same (by a tool), it comes back
# with the player.
xprop -id "$PANEL" _NET_WM_ALLOWED_ACTIONS | grep -qE '_NET_WM_ACTION_MAXIMIZE' && fail "the panel can be maximised"
xdotool windowminimize "$PANEL"
sleep 0.5
activate "$OTHER_WIN" || fail "cannot activate another window after minimising"
wait_for 5 panel_hidden || fail "the panel did not hide with another window active"
activate "$MPV_WIN" || fail "cannot activate the player's window after minimising"
wait_for 5 panel_visible || fail "the minimised panel did not come back with the player"
xprop -id "$PANEL" _NET_WM_STATE | grep -q _NET_WM_STATE_HIDDEN && fail "the panel came back minimised"
wait_for 5 bash -c "xprop -id $PANEL _NET_WM_STATE | grep -q _NET_WM_STATE_ABOVE" || fail "after a minimise the panel is no longer kept above: $(xprop -id "$PANEL" _NET_WM_STATE)"
sleep 0.3; shot 4b-back-after-minimise
# Minimised while the player stays active: it comes back at once, still kept above; a click in
# the player's window raises that window, and the panel stays over it.
RESTORED=$(trace_count 'panel restored')
xdotool windowminimize "$PANEL"
wait_trace 'panel restored' $((RESTORED + 1)) || fail "the panel minimised over the active player did not come back"
wait_for 5 panel_visible || fail "the panel minimised over the active player is not shown"
wait_for 5 bash -c "xprop -id $PANEL _NET_WM_STATE | grep -q _NET_WM_STATE_ABOVE" || fail "after a minimise the panel is no longer kept above (minimised over the player): $(xprop -id "$PANEL" _NET_WM_STATE)"
xdotool mousemove --window "$MPV_WIN" 100 100 click 1
sleep 0.5
panel_visible || fail "a click in the player hid the panel"
[ "$(stacking "$PANEL")" -gt "$(stacking "$MPV_WIN")" ] || fail "after a click in the player the panel is below its window: panel $(stacking "$PANEL") $(xprop -id "$PANEL" _NET_WM_STATE), player $(stacking "$MPV_WIN") $(xprop -id "$MPV_WIN" _NET_WM_STATE)"
shot 4c-above-after-click-in-player

# Another program quitting does not end Pulsewick; a second start hands over to the first.
kill $OTHER_PID; OTHER_PID=
sleep 0.5
kill -0 $PW_PID 2>/dev/null || fail "Pulsewick quit with another program"
timeout 10 "$PW" 2>/dev/null || fail "a second start did not hand over"
wait_trace reopen 1 || fail "the running copy was not asked to re-open"

# Quitting the player quits Pulsewick, which saves its panel's frame.
dbus-send --session --print-reply --dest=org.mpris.MediaPlayer2.mpv /org/mpris/MediaPlayer2 \
  org.mpris.MediaPlayer2.Quit >/dev/null || fail "the player did not take the Quit request"
wait_for 15 bash -c "! kill -0 $PW_PID 2>/dev/null" || fail "Pulsewick did not quit with the player"
wait $PW_PID; rc=$?; PW_PID=
[ $rc -eq 0 ] || fail "Pulsewick exited with $rc"
grep -q '^BPMFloater=' "$XDG_CONFIG_HOME/Pulsewick/Pulsewick.ini" || fail "the panel's frame was not saved"

# Started while another window is active, with a running player that does not come to the
# front when asked (mpv does not raise itself): the panel shows and says to switch to the
# player; once the player's window is active the hint goes.
wait_for 10 bash -c "! kill -0 $MPV_PID 2>/dev/null" || fail "the player did not end"
# The track is big (a 120 MB picture in its tag): Store takes a while, and taps go on meanwhile.
python3 - "$W/song.mp3" "$W/big.mp3" <<'PY'
import os, sys
song = open(sys.argv[1], 'rb').read()
size = lambda n: bytes([(n >> 21) & 127, (n >> 14) & 127, (n >> 7) & 127, n & 127])
tag_len = 10 + (song[6] << 21 | song[7] << 14 | song[8] << 7 | song[9])
picture = b'\0image/png\0\x03\0' + os.urandom(120 << 20)
frame = b'APIC' + len(picture).to_bytes(4, 'big') + b'\0\0' + picture
body = song[10:tag_len] + frame
open(sys.argv[2], 'wb').write(b'ID3\x03\0\0' + size(len(body)) + body + song[tag_len:])
PY
mpv --no-config --force-window=yes --ao=null --loop-file=inf --geometry=520x320+60+60 --title=Groove-player \
  --script="$MPRIS_PLUGIN" "$W/big.mp3" >"$W/mpv.log" 2>&1 &
MPV_PID=$!
wait_for 20 mpris_up || fail "the player did not reach the session bus"
MPV_WIN=$(find_window --onlyvisible --name '^Groove-player$') || fail "no player window"
xmessage -name pwother -geometry 300x80+700+500 "another program" &
OTHER_PID=$!
OTHER_WIN=$(find_window --onlyvisible --classname '^pwother$') || fail "no other window"
activate "$OTHER_WIN" || fail "cannot activate another window"
# Emptied here, not only by the redirection in the background child: the traces looked for
# next must not be found in the previous run's log before the child has truncated it.
: >"$W/pw.err"
"$PW" >"$W/pw.out" 2>"$W/pw.err" &
PW_PID=$!
wait_trace 'player not in front' 1 || fail "no hint to switch to the player"
wait_for 5 panel_visible || fail "the panel did not show with the hint"
PANEL=$(find_window --onlyvisible --name '^Pulsewick$')
grep -q "^pulsewick: notice Switch to the music player's window" "$W/pw.err" || fail "the hint is not in the notice line"
HINT_HEIGHT=$(height "$PANEL")
sleep 0.3; shot 5a-switch-to-player
activate "$MPV_WIN" || fail "cannot activate the player's window"
wait_trace 'active 1' 1 || fail "the player's window is active but Pulsewick did not notice"
wait_for 5 bash -c "[ \$(xwininfo -id $PANEL | awk '/Height:/ {print \$NF}') -lt $HINT_HEIGHT ]" || fail "the hint did not go"
panel_visible || fail "the panel is not shown over the active player"
read -r PAD_X PAD_Y STORE_X STORE_Y LIGHT_X LIGHT_Y < <(grep -oE 'shown pad=[0-9,]+ store=[0-9,]+ light=[0-9,]+' "$W/pw.err" |
  tail -1 | sed -E 's/shown pad=([0-9]+),([0-9]+) store=([0-9]+),([0-9]+) light=([0-9]+),([0-9]+)/\1 \2 \3 \4 \5 \6/')
# Store is off until the taps have measured a tempo.
xdotool mousemove --window "$PANEL" "$STORE_X" "$STORE_Y" click 1
sleep 0.5
[ "$(trace_count storing)" -eq 0 ] || fail "Store wrote before any tap"
xdotool mousemove --window "$PANEL" "$PAD_X" "$PAD_Y" click --repeat 6 --delay 500 1
wait_trace 'readout' 6 || fail "the clicks on the pad were not taken as taps"
xdotool mousemove --window "$PANEL" "$STORE_X" "$STORE_Y" click 1 mousemove --window "$PANEL" "$PAD_X" "$PAD_Y" \
  click --repeat 3 --delay 40 1
# A Store that takes a while says so in the notice line (a fast disk may finish first).
wait_for 3 grep -q '^pulsewick: notice Storing ' "$W/pw.err" && shot 5b-storing
wait_trace 'stored ' 1 || fail "Store did not write the big track"
# A Store that blocked the main thread would hold every tap until it is done; a tap taken while it
# runs shows that it does not. How many of the three fall inside depends on how fast the disk is.
[ "$(sed -n '/^pulsewick: storing /,/^pulsewick: stored /p' "$W/pw.err" | grep -c '^pulsewick: readout')" -ge 1 ] ||
  fail "taps waited for Store: $(grep -E '^pulsewick: (storing|stored|readout)' "$W/pw.err" | tail -5)"
[ "$(ffprobe -v error -show_entries format_tags=TBPM -of default=nw=1:nk=1 "$W/big.mp3")" -gt 0 ] || fail "no tempo in the big track"
kill $OTHER_PID; OTHER_PID=
dbus-send --session --print-reply --dest=org.mpris.MediaPlayer2.mpv /org/mpris/MediaPlayer2 \
  org.mpris.MediaPlayer2.Quit >/dev/null || fail "the player did not take the Quit request"
wait_for 15 bash -c "! kill -0 $PW_PID 2>/dev/null" || fail "Pulsewick did not quit with the player"
wait $PW_PID; PW_PID=

# Without a player and in a Wayland session: the panel says so, shows and takes taps; closing it quits.
sed -i '/^Music%20Player/d' "$XDG_CONFIG_HOME/Pulsewick/Pulsewick.ini"
wait_for 10 bash -c "! kill -0 $MPV_PID 2>/dev/null" || fail "the player did not end"
wait $MPV_PID 2>/dev/null
MPV_PID=
# Only the test's own desktop entries are installed players here.
mkdir -p "$W/nodata"
: >"$W/pw.err"  # as above
XDG_DATA_DIRS="$W/nodata" WAYLAND_DISPLAY=wayland-pwtest "$PW" >"$W/pw.out" 2>"$W/pw.err" &
PW_PID=$!
wait_trace ready 1 || fail "Pulsewick did not start again"
grep -q '^Pulsewick: in a Wayland session the active window cannot be followed' "$W/pw.err" || fail "no Wayland notice"
grep -q 'No music player is running' "$W/pw.err" || fail "no notice about the missing player"
grep -q '^pulsewick: active 1' "$W/pw.err" || fail "the panel does not take taps in a Wayland session"
PANEL=$(find_window --onlyvisible --name '^Pulsewick$') || fail "no panel without a player"
sleep 0.5; shot 5-no-player
# The settings window, from the panel's context menu: it lists the installed test player;
# its keys are its own (no taps), and OK saves the player chosen.
read -r X Y < <(position "$PANEL")
TAPS=$(trace_count readout)
xdotool mousemove --window "$PANEL" "$PAD_X" "$PAD_Y" click 3
sleep 0.5
xdotool mousemove_relative 20 10 click 1  # the menu's first item, "Settings…"
SETTINGS=$(find_window --onlyvisible --name '^Pulsewick Settings$') || fail "the settings window did not open"
wait_trace 'settings shown with 2 choices' 1 || fail "the settings window did not list automatic and the test player"
activate "$SETTINGS" || fail "cannot activate the settings window"
xdotool key Down  # "Test player", after "automatic"
sleep 0.3; shot 6-settings
xdotool key Return
wait_trace 'settings player=mpv entry=mpv.desktop' 1 || fail "OK in the settings window did not save the test player"
grep -q '^Music%20Player%20Desktop%20Entry=mpv.desktop' "$XDG_CONFIG_HOME/Pulsewick/Pulsewick.ini" ||
  fail "the player was not saved: $(cat "$XDG_CONFIG_HOME/Pulsewick/Pulsewick.ini")"
[ "$(trace_count readout)" -eq "$TAPS" ] || fail "keys typed in the settings window were taken as taps"
# The player chosen is started and followed at once.
MPV_WIN=$(find_window --onlyvisible --name '^Groove-player$') || fail "the player chosen was not started"
MPV_PID=$(xdotool getwindowpid "$MPV_WIN")
wait_trace 'following org.mpris.MediaPlayer2.mpv' 1 || fail "the player chosen is not followed"
[ "$(position "$PANEL")" = "$MOVED" ] || fail "the panel is at $(position "$PANEL"), not where it was left ($MOVED)"
# The window manager's close button, on the title bar right above the panel's right edge.
read -r X Y < <(position "$PANEL")
WIDTH=$(xwininfo -id "$PANEL" | awk '/Width:/ {print $NF}')
xdotool mousemove $((X + WIDTH - 11)) $((Y - 11)) click 1
wait_for 10 bash -c "! kill -0 $PW_PID 2>/dev/null" || fail "closing the panel did not quit Pulsewick"
wait $PW_PID; rc=$?; PW_PID=
[ $rc -eq 0 ] || fail "Pulsewick exited with $rc after its panel was closed"
kill "$MPV_PID"; MPV_PID=
echo "PASS: e2e_pulsewick (readout $READOUT)"
