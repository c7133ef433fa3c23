#!/usr/bin/env bash
# Runs a command on a private X server (Xvfb) of its own with the openbox window manager,
# for tests and looks that need a window manager: windows that stay on top, follow the
# active window (_NET_ACTIVE_WINDOW) or take keyboard focus. The display number is the one
# Xvfb picks itself, so several runs at once never clash. Both stop afterwards.
# The sound server, if any, is the caller's (scripts/with-servers.sh).
set -uo pipefail
WMDIR=$(mktemp -d /tmp/srk-wm.XXXXXX)
cleanup() {
  [ -n "${WM_PID:-}" ] && kill "$WM_PID" >/dev/null 2>&1
  [ -n "${XVFB_PID:-}" ] && kill "$XVFB_PID" >/dev/null 2>&1
  rm -rf "$WMDIR"
}
trap cleanup EXIT
exec 3>"$WMDIR/display"
Xvfb -displayfd 3 -screen 0 "${SRK_SCREEN:-1280x900x24}" -nolisten tcp >"$WMDIR/xvfb.log" 2>&1 &
XVFB_PID=$!
exec 3>&-
for _ in $(seq 1 100); do [ -s "$WMDIR/display" ] && break; sleep 0.05; done
DISPLAY=":$(head -1 "$WMDIR/display")"
export DISPLAY
openbox --sm-disable >"$WMDIR/openbox.log" 2>&1 &
WM_PID=$!
# openbox sets _NET_SUPPORTING_WM_CHECK on the root window once it manages the screen, and lists
# what it supports in _NET_SUPPORTED (xdotool activates windows only when _NET_ACTIVE_WINDOW is
# there). On a loaded machine that takes seconds: up to 30 s.
for _ in $(seq 1 600); do
  xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' &&
    xprop -root _NET_SUPPORTED 2>/dev/null | grep -q '_NET_ACTIVE_WINDOW' && break
  sleep 0.05
done
"$@"
