#!/usr/bin/env bash
# End-to-end through the real pkexec and polkitd: a plain user runs an installed installer on a
# package that asks for administrator rights. A private system bus and polkitd run for the test,
# the project's polkit action names the installed libexec/installtool, and pkttyagent answers
# for the user. One password must do for the whole run (every request goes through the installed
# tool under the project's action), and the owners must follow the rule: root outside the user's
# home, the user inside it, root for the uninstaller and its record wherever they are. Then the
# uninstaller (through pkexec again) removes what was installed and keeps the user's own file.
# Needs root (it creates the user srk-inst-test); exits 77 (skipped) when something is missing.
# Usage: e2e_pkexec_test.sh SOURCE_DIR BIN_DIR
set -euo pipefail
SRC=$1 BIN=$2
TEST_USER=srk-inst-test
PASSWORD=srk-inst-test-password
ACTION_ID=io.github.soundrake.installtool.e2etest
POLICY=/usr/share/polkit-1/actions/$ACTION_ID.policy
skip() { echo "SKIP: $*"; exit 77; }
fail() { echo "FAIL: $*" >&2; exit 1; }

[ "$(id -u)" = 0 ] || skip "needs root to create a test user and start polkitd"
for tool in pkexec pkttyagent dbus-daemon dbus-send script useradd chpasswd runuser; do
  command -v "$tool" >/dev/null || skip "$tool is not installed"
done
POLKITD=/usr/lib/polkit-1/polkitd
[ -x "$POLKITD" ] || skip "polkitd is not installed"
[ -u "$(command -v pkexec)" ] || skip "pkexec is not setuid root"
[ -d /usr/share/polkit-1/actions ] || skip "no polkit actions folder"
for p in installer installtool uninstall; do [ -x "$BIN/$p" ] || fail "$BIN/$p is missing"; done

# One system bus user at a time.
exec 9>/tmp/srk-system-bus.lock
flock 9

WORK=$(mktemp -d /tmp/srk-pkexec-e2e.XXXXXX)
chmod 755 "$WORK"
STARTED=()  # processes this test started, ended by pid on exit
STARTED_BUS=""
cleanup() {
  touch "$WORK/run/done" 2>/dev/null || true
  pkill -u "$TEST_USER" -f "^pkttyagent --process " 2>/dev/null || true
  for pid in "${STARTED[@]}"; do kill "$pid" 2>/dev/null || true; done
  [ -n "$STARTED_BUS" ] && rm -f /run/dbus/system_bus_socket /run/dbus/pid
  rm -f "$POLICY"
  [ -n "${SRK_KEEP_WORK:-}" ] || rm -rf "$WORK"
}
trap cleanup EXIT

# The system bus and polkitd, unless they already run.
if ! dbus-send --system --print-reply --dest=org.freedesktop.DBus / org.freedesktop.DBus.GetId >/dev/null 2>&1; then
  mkdir -p /run/dbus
  [ -S /run/dbus/system_bus_socket ] && rm -f /run/dbus/system_bus_socket /run/dbus/pid
  STARTED+=("$(dbus-daemon --system --fork --print-pid 9>&-)")
  STARTED_BUS=1
fi
if ! dbus-send --system --print-reply --dest=org.freedesktop.PolicyKit1 /org/freedesktop/PolicyKit1/Authority \
     org.freedesktop.DBus.Peer.Ping >/dev/null 2>&1; then
  "$POLKITD" --no-debug >"$WORK/polkitd.log" 2>&1 9>&- &
  STARTED+=("$!")
fi

# The test user, an administrator (polkit's admin rule names the sudo group) with a known password.
getent passwd "$TEST_USER" >/dev/null || useradd -m -s /bin/sh "$TEST_USER" || skip "cannot create $TEST_USER"
echo "$TEST_USER:$PASSWORD" | chpasswd
getent group sudo >/dev/null && usermod -aG sudo "$TEST_USER"
HOME_DIR=$(getent passwd "$TEST_USER" | cut -d: -f6)
rm -rf "$HOME_DIR/.config/srk-pktest" "$HOME_DIR/Uninstall PkTest" "$HOME_DIR/.local/state/installer"

# The suite installed in a prefix: installer in bin/, installtool in libexec/, and the action
# naming that installtool.
PREFIX=$WORK/prefix
mkdir -p "$PREFIX/bin" "$PREFIX/libexec"
cp "$BIN/installer" "$PREFIX/bin/"
cp "$BIN/installtool" "$PREFIX/libexec/"
sed -e "s|@SRK_ACTION_ID@|$ACTION_ID|" -e "s|@SRK_ACTION_MESSAGE@|Authentication is required to install this software|" \
    -e "s|@SRK_TOOL_PATH@|$PREFIX/libexec/installtool|" "$SRC/cmake/polkit-action.policy.in" >"$POLICY"
sleep 1  # polkitd notices the new action

# The user's package: one item outside the home folder, one inside, and an uninstaller in it.
DEST=$WORK/dest
mkdir -p "$WORK/items/Tool" "$WORK/items/Prefs" "$DEST"
echo "#!/bin/sh" >"$WORK/items/Tool/run"
echo "rate=44100" >"$WORK/items/Prefs/settings.ini"
python3 - "$WORK/script.plist" "$DEST" "$HOME_DIR" <<'PY'
import plistlib, sys
path, dest, home = sys.argv[1:4]
plistlib.dump({
    "Require Authentication": "TRUE", "Create Uninstaller": "TRUE",
    "Uninstaller Name": home + "/Uninstall PkTest",
    "Action List": [
        {"Action Type": "Install Item", "File Path": "Tool", "Install To": dest + "/opt", "Replace": "Always"},
        {"Action Type": "Install Item", "File Path": "Prefs", "Install To": home + "/.config/srk-pktest", "Replace": "Always"},
    ]}, open(path, "wb"))
PY
PKG="$WORK/PkTest Installer"
bash "$SRC/scripts/make-installer-package" --bin "$BIN" --script "$WORK/script.plist" --items "$WORK/items" "$PKG" >/dev/null
mkdir -p "$WORK/run"
chown -R "$TEST_USER": "$PKG" "$WORK/run"

# COMMAND as the test user, with a clean environment of its own.
as_user() {
  runuser -u "$TEST_USER" -- env -i HOME="$HOME_DIR" USER="$TEST_USER" LOGNAME="$TEST_USER" PATH=/usr/bin:/bin "$@"
}

# Runs COMMAND as the test user with pkttyagent answering for the process that calls pkexec;
# the agent's transcript goes to AGENT_LOG. The command starts only once the agent is
# registered. pkexec asks for its parent: the command itself when it starts pkexec (HOW is
# "exec"), or the shell above it when the command turns itself into pkexec (HOW is "child").
run_with_agent() {  # AGENT_LOG HOW COMMAND...
  local log=$1 how=$2; shift 2
  local run=$WORK/run
  rm -f "$run/pid" "$run/go" "$run/done"
  local start='exec "$@"'
  [ "$how" = child ] && start='"$@"'
  as_user /bin/sh -c 'cd "$0"; echo $$ > pid; while [ ! -e go ]; do sleep 0.1; done; '"$start" \
    "$run" "$@" >"$run/out" 2>&1 9>&- &
  local shell=$!
  for _ in $(seq 1 300); do [ -s "$run/pid" ] && break; sleep 0.1; done
  local pid; pid=$(cat "$run/pid")
  # The agent's questions are answered as they appear in its transcript: on a machine with other
  # administrators it first asks which one authenticates (the test user's number), then the
  # password, typed once; a second question would find no answer and fail the run.
  rm -f "$log"
  answer() {
    local chose=0
    for _ in $(seq 1 600); do
      if [ $chose -eq 0 ] && grep -q 'Choose identity' "$log" 2>/dev/null; then
        sed -n "s/^ *\([0-9][0-9]*\)\. *$TEST_USER\r\{0,1\}\$/\1/p" "$log" | head -1
        chose=1
      fi
      if grep -q 'Password' "$log" 2>/dev/null; then
        echo "$PASSWORD"
        break
      fi
      sleep 0.1
    done
    while [ -d "$run" ] && [ ! -e "$run/done" ]; do sleep 0.2; done
  }
  answer 9>&- | as_user script -qfec "pkttyagent --process $pid" "$log" >/dev/null 2>&1 9>&- &
  local agent=$!
  STARTED+=("$agent")
  sleep 1.5
  touch "$run/go"
  local status=0
  timeout 60 tail --pid="$pid" -f /dev/null || fail "the run did not end within 60 s"
  wait "$shell" || status=$?
  touch "$run/done"
  # The agent outlives the process it answered for: end it (the one for this pid only).
  pkill -u "$TEST_USER" -f "^pkttyagent --process $pid\$" 2>/dev/null || true
  wait "$agent" 2>/dev/null || true
  return $status
}

run_with_agent "$WORK/run/install-agent.log" exec "$PREFIX/bin/installer" --unattended --package "$PKG" \
  || { cat "$WORK/run/out"; cat "$WORK/run/install-agent.log"; fail "the installer failed"; }
cat "$WORK/run/out"
asked=$(grep -c "AUTHENTICATING FOR" "$WORK/run/install-agent.log" || true)
[ "$asked" = 1 ] || { cat "$WORK/run/install-agent.log"; fail "the password was asked $asked times, not once"; }
grep -q "AUTHENTICATING FOR $ACTION_ID" "$WORK/run/install-agent.log" || fail "the project's action (the installed tool) was not used"
grep -q "AUTHENTICATION COMPLETE" "$WORK/run/install-agent.log" || fail "the authentication did not complete"

owner() { stat -c %U "$1"; }
for p in "$DEST/opt" "$DEST/opt/Tool" "$DEST/opt/Tool/run"; do
  [ "$(owner "$p")" = root ] || fail "$p outside the home folder belongs to $(owner "$p"), not root"
done
for p in "$HOME_DIR/.config/srk-pktest" "$HOME_DIR/.config/srk-pktest/Prefs" "$HOME_DIR/.config/srk-pktest/Prefs/settings.ini"; do
  [ "$(owner "$p")" = "$TEST_USER" ] || fail "$p in the home folder belongs to $(owner "$p"), not $TEST_USER"
done
U="$HOME_DIR/Uninstall PkTest"
for p in "$U" "$U/uninstall" "$U/Resources" "$U/Resources/UninstallLog.plist"; do
  [ "$(owner "$p")" = root ] || fail "$p belongs to $(owner "$p"), not root"
done
grep -q '^"Tool" at "'"$DEST/opt"'" was installed.$' "$HOME_DIR/.local/state/installer/PkTest Installer log" || fail "no install line"

# The user's own file in an installed folder stays; everything the run made goes.
as_user /bin/sh -c "echo mine > '$HOME_DIR/.config/srk-pktest/Prefs/mine.ini'"
run_with_agent "$WORK/run/uninstall-agent.log" child "$U/uninstall" \
  || { cat "$WORK/run/out"; cat "$WORK/run/uninstall-agent.log"; fail "the uninstaller failed"; }
cat "$WORK/run/out"
[ ! -e "$DEST/opt" ] || fail "the uninstaller left $DEST/opt"
[ ! -e "$U" ] || fail "the uninstaller did not remove itself"
[ "$(cat "$HOME_DIR/.config/srk-pktest/Prefs/mine.ini")" = mine ] || fail "the user's file was removed"
[ ! -e "$HOME_DIR/.config/srk-pktest/Prefs/settings.ini" ] || fail "an installed file was kept"
echo "PASS"
