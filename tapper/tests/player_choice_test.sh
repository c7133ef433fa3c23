#!/usr/bin/env bash
# Which player Pulsewick follows among several MPRIS players (two mpv, no window, no sound)
# on a private session bus, with no X display (the panel counts as active): none while
# both are paused, the one that starts playing, and Pulsewick quits when that one quits,
# not when the other does; without any player it waits, and ends cleanly on TERM.
# Usage: player_choice_test.sh PULSEWICK
set -uo pipefail
PW=$1
if [ -z "${PW_CHOICE_INNER:-}" ]; then
  export PW_CHOICE_INNER=1
  exec dbus-run-session -- bash "$0" "$@"
fi
W=$(mktemp -d /tmp/pw-choice.XXXXXX)
cleanup() { for p in ${PW_PID:-} ${A_PID:-} ${B_PID:-}; do kill "$p" 2>/dev/null; done; rm -rf "$W"; }
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; sed "s/^/  pulsewick: /" "$W/pw.err" >&2; cat "$INI" >&2 2>/dev/null; exit 1; }
export XDG_CONFIG_HOME="$W/config" SRK_TRACE=1 QT_QPA_PLATFORM=offscreen
unset DISPLAY WAYLAND_DISPLAY XDG_SESSION_TYPE
MPRIS_PLUGIN=/usr/lib/mpv-mpris/mpris.so
[ -f "$MPRIS_PLUGIN" ] || fail "the mpv MPRIS plugin is missing (Debian package mpv-mpris)"

wait_for() {
  local deadline=$((SECONDS + $1)); shift
  until "$@"; do [ $SECONDS -lt $deadline ] || return 1; sleep 0.1; done
}
players() {
  dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
    org.freedesktop.DBus.ListNames | grep -oE 'org\.mpris\.MediaPlayer2\.[A-Za-z0-9_.]+' | sort
}
call() {  # call BUSNAME METHOD
  dbus-send --session --print-reply --dest="$1" /org/mpris/MediaPlayer2 "$2" >/dev/null
}
two_players() { [ "$(players | wc -l)" -eq 2 ]; }

mpv --no-config --no-video --ao=null --pause --loop-file=inf --script="$MPRIS_PLUGIN" "av://lavfi:sine=d=60" >/dev/null 2>&1 &
A_PID=$!
wait_for 20 bash -c "dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus org.freedesktop.DBus.ListNames | grep -q mpris" || fail "the first player did not start"
mpv --no-config --no-video --ao=null --pause --loop-file=inf --script="$MPRIS_PLUGIN" "av://lavfi:sine=d=60" >/dev/null 2>&1 &
B_PID=$!
wait_for 20 two_players || fail "the second player did not start"
read -r A B < <(players | tr '\n' ' ')

"$PW" >/dev/null 2>"$W/pw.err" &
PW_PID=$!
wait_for 15 grep -q '^pulsewick: ready' "$W/pw.err" || fail "Pulsewick did not start"
grep -q 'Several music players are running' "$W/pw.err" || fail "no notice about several players"
grep -q '^pulsewick: following' "$W/pw.err" && fail "followed a player while both were paused"

call "$B" org.mpris.MediaPlayer2.Player.Play
wait_for 10 grep -q "^pulsewick: following $B\$" "$W/pw.err" || fail "did not follow the player that started playing ($B)"

call "$A" org.mpris.MediaPlayer2.Quit
sleep 1
kill -0 $PW_PID 2>/dev/null || fail "Pulsewick quit with the player it did not follow"
call "$B" org.mpris.MediaPlayer2.Quit
wait_for 10 bash -c "! kill -0 $PW_PID 2>/dev/null" || fail "Pulsewick did not quit with its player"
wait $PW_PID; rc=$?; PW_PID=
[ $rc -eq 0 ] || fail "Pulsewick exited with $rc"

# Without a player it says which setting to make, once; a TERM signal ends it cleanly, its
# frame saved.
INI="$XDG_CONFIG_HOME/Pulsewick/Pulsewick.ini"
mkdir -p "${INI%/*}"
for settings in 'Music%20Player=vlc' 'Music%20Player=vlc\nMusic%20Player%20Desktop%20Entry=nothere.desktop' ""; do
  printf '%b\n' "[General]\n$settings" >"$INI"
  case $settings in
    "") notice="No music player is running: start one, or choose one that Pulsewick starts in its settings." ;;
    *Desktop*) notice='Cannot start the music player: no desktop entry nothere.desktop' ;;
    *) notice='The music player "vlc" is not running: start it, or choose a player Pulsewick starts in its settings.' ;;
  esac
  "$PW" >/dev/null 2>"$W/pw.err" &
  PW_PID=$!
  wait_for 15 grep -q '^pulsewick: ready' "$W/pw.err" || fail "Pulsewick did not start without a player"
  wait_for 5 grep -qF "Pulsewick: $notice" "$W/pw.err" || fail "no notice '$notice'"
  [ "$(grep -cF "Pulsewick: $notice" "$W/pw.err")" -eq 1 ] || fail "the notice '$notice' was said more than once"
  [ "$settings" = "" ] || { kill $PW_PID; wait $PW_PID; }  # the last one ends on TERM below
done
kill -TERM $PW_PID
wait_for 10 bash -c "! kill -0 $PW_PID 2>/dev/null" || fail "Pulsewick did not end on TERM"
wait $PW_PID; rc=$?; PW_PID=
[ $rc -eq 0 ] || fail "Pulsewick exited with $rc on TERM"
grep -q '^BPMFloater=' "$XDG_CONFIG_HOME/Pulsewick/Pulsewick.ini" || fail "the frame was not saved on TERM"
echo "PASS: player_choice"
