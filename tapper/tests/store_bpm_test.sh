#!/usr/bin/env bash
# `Pulsewick --store-bpm N` against a real MPRIS player (mpv with its MPRIS plugin, no
# window, no sound) on a private session bus: the exit status and what is written for a
# playing, a paused and a stopped player, a track that is not a local file, no player,
# and bad arguments. Usage: store_bpm_test.sh PULSEWICK
set -uo pipefail
PW=$1
if [ -z "${PW_STORE_INNER:-}" ]; then
  export PW_STORE_INNER=1
  exec dbus-run-session -- bash "$0" "$@"
fi
W=$(mktemp -d /tmp/pw-store.XXXXXX)
cleanup() { [ -n "${MPV_PID:-}" ] && kill "$MPV_PID" 2>/dev/null; rm -rf "$W"; }
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
export XDG_CONFIG_HOME="$W/config"
unset DISPLAY WAYLAND_DISPLAY
MPRIS_PLUGIN=/usr/lib/mpv-mpris/mpris.so
[ -f "$MPRIS_PLUGIN" ] || fail "the mpv MPRIS plugin is missing (Debian package mpv-mpris)"

mpris() {  # mpris METHOD: a call on mpv's player interface
  dbus-send --session --print-reply --dest=org.mpris.MediaPlayer2.mpv /org/mpris/MediaPlayer2 \
    "org.mpris.MediaPlayer2.Player.$1" >/dev/null
}
status() {
  dbus-send --session --print-reply --dest=org.mpris.MediaPlayer2.mpv /org/mpris/MediaPlayer2 \
    org.freedesktop.DBus.Properties.Get string:org.mpris.MediaPlayer2.Player string:PlaybackStatus 2>/dev/null |
    grep -oE '"[A-Za-z]+"' | tr -d '"'
}
wait_status() {
  for _ in $(seq 1 100); do [ "$(status)" = "$1" ] && return 0; sleep 0.1; done
  fail "the player is $(status), not $1"
}
start_player() {
  mpv --no-config --no-video --ao=null --idle=yes --loop-file=inf --script="$MPRIS_PLUGIN" "$@" >"$W/mpv.log" 2>&1 &
  MPV_PID=$!
  wait_status Playing
}
stop_player() { kill "$MPV_PID"; wait "$MPV_PID" 2>/dev/null; MPV_PID=; }
# expect STATUS STDERR-PATTERN ARGS...: runs Pulsewick and checks its exit status and stderr.
expect() {
  local want=$1 pattern=$2; shift 2
  "$PW" "$@" 2>"$W/err"; local rc=$?
  [ $rc -eq "$want" ] || fail "Pulsewick $* exited $rc, not $want: $(cat "$W/err")"
  if [ -n "$pattern" ]; then grep -qE "$pattern" "$W/err" || fail "Pulsewick $*: no '$pattern' in: $(cat "$W/err")"; fi
}
tbpm() { ffprobe -v error -show_entries format_tags=TBPM -of default=nw=1:nk=1 "$W/track.mp3"; }

for bad in "" 0 1000 -5 12x 1.5; do
  expect 2 '^usage: Pulsewick' --store-bpm $bad
done
expect 2 '^usage: Pulsewick' --store-bpm 90 91

expect 1 '^Pulsewick: could not store the tempo: No music player is running: start one' --store-bpm 90

ffmpeg -v error -f lavfi -i "sine=d=20" -id3v2_version 3 -metadata title=Track "$W/track.mp3" || fail "no track"
start_player "$W/track.mp3"
expect 0 '' --store-bpm 90
[ "$(tbpm)" = 90 ] || fail "playing: TBPM is '$(tbpm)'"
mpris Pause; wait_status Paused
expect 0 '' --store-bpm 91
[ "$(tbpm)" = 91 ] || fail "paused: TBPM is '$(tbpm)'"
mpris Stop; wait_status Stopped
expect 0 '' --store-bpm 92
[ "$(tbpm)" = 91 ] || fail "stopped: the track was written ('$(tbpm)')"
[ ! -s "$W/err" ] || fail "stopped: something was reported: $(cat "$W/err")"
stop_player

# Two paused players: none can be chosen, and the line says why, as the panel does.
start_player "$W/track.mp3"; FIRST_PID=$MPV_PID
mpris Pause; wait_status Paused
mpv --no-config --no-video --ao=null --idle=yes --pause --script="$MPRIS_PLUGIN" "$W/track.mp3" >"$W/mpv2.log" 2>&1 &
SECOND_PID=$!
for _ in $(seq 1 100); do
  dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus org.freedesktop.DBus.ListNames |
    grep -c 'org.mpris.MediaPlayer2.mpv' | grep -qx 2 && break
  sleep 0.1
done
expect 1 '^Pulsewick: could not store the tempo: Several music players are running and none is playing' --store-bpm 94
[ "$(tbpm)" = 91 ] || fail "two paused players: the track was written ('$(tbpm)')"
kill "$SECOND_PID"; wait "$SECOND_PID" 2>/dev/null
MPV_PID=$FIRST_PID; stop_player

# A signal while the copy waits to replace the track: SIGTERM and SIGINT undo the Store and
# end the program by the signal; SIGKILL ends it at once. Either way the track is as it was
# and no copy is left beside it.
start_player "$W/track.mp3"
cp "$W/track.mp3" "$W/before.mp3"
for sig in TERM INT KILL; do
  rm -f "$W/hold"
  PULSEWICK_TEST_HOLD="$W/hold" "$PW" --store-bpm 95 2>"$W/err" &
  STORE_PID=$!
  for _ in $(seq 1 300); do [ -e "$W/hold" ] && break; sleep 0.05; done
  [ -e "$W/hold" ] || fail "SIG$sig: the Store never reached the point before replacing the track"
  kill -s "$sig" "$STORE_PID"
  wait "$STORE_PID"; rc=$?
  [ $rc -eq $((128 + $(kill -l "$sig"))) ] || fail "SIG$sig: exited $rc: $(cat "$W/err")"
  cmp -s "$W/track.mp3" "$W/before.mp3" || fail "SIG$sig: the track changed"
  left=$(find "$W" -maxdepth 1 -name '.pw-*' | wc -l)
  [ "$left" -eq 0 ] || fail "SIG$sig: $left copies left beside the track"
  if [ "$sig" != KILL ]; then grep -q 'interrupted; the file was left as it was' "$W/err" || fail "SIG$sig: $(cat "$W/err")"; fi
done
stop_player

start_player "av://lavfi:sine=d=600"
expect 1 '^Pulsewick: could not store the tempo: the current track is not a local file: av://lavfi' --store-bpm 93
stop_player
echo "PASS: store_bpm"
