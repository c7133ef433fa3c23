#!/usr/bin/env bash
# End-to-end through the real pkexec and polkitd: a plain user runs an installed installer on a
# package that asks for administrator rights. A private system bus and polkitd run for the test,
# the project's polkit action names the installed libexec/installtool, and pkttyagent answers
# for the user. One password must do for the whole run (every request goes through the installed
# tool under the project's action), and the owners must follow the rule: root outside the user's
# home, the user inside it, root for the uninstaller and its record, which sit in root's folders.
# Then the uninstaller (through pkexec of the suite's installed uninstall at its fixed path, under
# its own action) removes what was installed and keeps the user's own file.
# The agent's questions are counted: one per run, also when the run outlives the rights polkit
# keeps (five minutes): the run pauses in a script between its items while the test replaces its
# own polkitd by a new one, which has none of the kept authorizations, as after their expiry; a
# second agent registers with the new one (unless the first already has) and would answer a
# second question: every question of both is counted. With SRK_PKEXEC_REAL_EXPIRY=1 the run
# instead waits in its pause until the kept authorization has really expired (310 s, same
# polkitd and agent): slow, for a check by hand. A package run with its own tool
# (the suite not installed: polkit's generic action, which keeps nothing) asks once as well,
# and leaves no journal of its run behind.
# The machine may have other administrators: a rule of the test's own makes the test user the
# only identity polkit offers it (a second made-up administrator shows that this holds).
# Needs root (it creates the users srk-inst-test and srk-inst-admin2); exits 77 (skipped) when
# something is missing.
# Usage: e2e_pkexec_test.sh SOURCE_DIR BIN_DIR INSTALLED_UNINSTALL
set -euo pipefail
SRC=$1 BIN=$2 INSTALLED_UNINSTALL=$3
TEST_USER=srk-inst-test
PASSWORD=srk-inst-test-password
ACTION_ID=io.github.soundrake.installtool.e2etest
POLICY=/usr/share/polkit-1/actions/$ACTION_ID.policy
UNINSTALL_ACTION_ID=io.github.soundrake.uninstall.e2etest
UNINSTALL_POLICY=/usr/share/polkit-1/actions/$UNINSTALL_ACTION_ID.policy
RULES=/etc/polkit-1/rules.d/00-srk-inst-test.rules
OTHER_ADMIN=srk-inst-admin2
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
# uninstall goes to its fixed installed path for the test; a suite already installed there stays.
[ -e "$INSTALLED_UNINSTALL" ] && skip "$INSTALLED_UNINSTALL exists: the suite is installed here"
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
  rm -f "$POLICY" "$UNINSTALL_POLICY" "$RULES"
  [ -n "${PLACED_UNINSTALL:-}" ] && rm -f "$INSTALLED_UNINSTALL"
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
polkit_answers() {
  dbus-send --system --print-reply --dest=org.freedesktop.PolicyKit1 /org/freedesktop/PolicyKit1/Authority \
    org.freedesktop.DBus.Peer.Ping >/dev/null 2>&1
}
POLKITD_PID=""  # set when this test runs polkitd (then it may restart it)
start_polkitd() {
  "$POLKITD" --no-debug >>"$WORK/polkitd.log" 2>&1 9>&- &
  POLKITD_PID=$!
  STARTED+=("$POLKITD_PID")
  for _ in $(seq 1 100); do polkit_answers && return 0; sleep 0.1; done
  fail "polkitd did not come up"
}
# On the test's own bus polkitd is the test's own (started before anything could activate one);
# on a running system's bus it is the system's, unless nothing answers for polkit there.
if [ -n "$STARTED_BUS" ] || ! polkit_answers; then start_polkitd; fi

# The test user, an administrator (polkit's admin rule names the sudo group) with a known password.
getent passwd "$TEST_USER" >/dev/null || useradd -m -s /bin/sh "$TEST_USER" || skip "cannot create $TEST_USER"
echo "$TEST_USER:$PASSWORD" | chpasswd
getent group sudo >/dev/null && usermod -aG sudo "$TEST_USER"
# A second administrator: polkit would then ask which identity to authenticate as, and the agent
# would read the password as the answer. The test's rule offers the test user only itself.
getent passwd "$OTHER_ADMIN" >/dev/null || useradd -M -s /usr/sbin/nologin "$OTHER_ADMIN" || skip "cannot create $OTHER_ADMIN"
getent group sudo >/dev/null && usermod -aG sudo "$OTHER_ADMIN"
mkdir -p "$(dirname "$RULES")"
cat >"$RULES" <<RULE
// Written by the installer's pkexec test while it runs: its user answers for itself.
polkit.addAdminRule(function(action, subject) {
    if (subject.user == "$TEST_USER")
        return ["unix-user:$TEST_USER"];
    return null;
});
RULE
HOME_DIR=$(getent passwd "$TEST_USER" | cut -d: -f6)
rm -rf "$HOME_DIR/.config/srk-pktest" "$HOME_DIR/Uninstall PkTest" "$HOME_DIR/.local/state/installer"

# The suite installed in a prefix: installer in bin/, installtool in libexec/, and the action
# naming that installtool.
PREFIX=$WORK/prefix
mkdir -p "$PREFIX/bin" "$PREFIX/libexec"
cp "$BIN/installer" "$PREFIX/bin/"
cp "$BIN/installtool" "$PREFIX/libexec/"
sed -e "s|@SRK_ACTION_ID@|$ACTION_ID|" -e "s|@SRK_ACTION_MESSAGE@|Authentication is required to install this software|" \
    -e "s|@SRK_ACTION_DESCRIPTION@|Install software with administrator rights|" \
    -e "s|@SRK_TOOL_PATH@|$PREFIX/libexec/installtool|" "$SRC/cmake/polkit-action.policy.in" >"$POLICY"
mkdir -p "$(dirname "$INSTALLED_UNINSTALL")"
PLACED_UNINSTALL=1
install -m 0755 "$BIN/uninstall" "$INSTALLED_UNINSTALL"
sed -e "s|@SRK_ACTION_ID@|$UNINSTALL_ACTION_ID|" -e "s|@SRK_ACTION_MESSAGE@|Authentication is required to remove software|" \
    -e "s|@SRK_ACTION_DESCRIPTION@|Remove software installed with administrator rights|" \
    -e "s|@SRK_TOOL_PATH@|$INSTALLED_UNINSTALL|" "$SRC/cmake/polkit-action.policy.in" >"$UNINSTALL_POLICY"
sleep 1  # polkitd notices the new action

# The user's package: one item outside the home folder, one inside, and an uninstaller in it.
# Between the items a script (run as root by the tool) says it has paused and waits until the
# test has made the kept authorization expire.
DEST=$WORK/dest
mkdir -p "$WORK/items/Tool" "$WORK/items/Prefs" "$DEST"
echo "#!/bin/sh" >"$WORK/items/Tool/run"
echo "rate=44100" >"$WORK/items/Prefs/settings.ini"
cat >"$WORK/items/pause.sh" <<'SH'
#!/bin/sh
touch "$1/paused"
i=0 limit=$(cat "$1/pause-limit" 2>/dev/null || echo 600)
while [ ! -e "$1/resume" ] && [ $i -lt "$limit" ]; do sleep 0.1; i=$((i + 1)); done
SH
chmod 755 "$WORK/items/pause.sh"
python3 - "$WORK/script.plist" "$DEST" "$HOME_DIR" "$WORK/run" <<'PY'
import plistlib, sys
path, dest, home, run = sys.argv[1:5]
plistlib.dump({
    "Require Authentication": "TRUE", "Create Uninstaller": "TRUE",
    "Uninstaller Name": dest + "/Uninstall PkTest",
    "Action List": [
        {"Action Type": "Install Item", "File Path": "Tool", "Install To": dest + "/opt", "Replace": "Always"},
        {"Action Type": "Execute Script", "File Path": "pause.sh", "Script Parameter": run},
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
# With MIDRUN set, once the run has paused (its script touched "paused"), the kept authorization
# is made to expire, a second agent (transcript AGENT_LOG.2) stands by, and the run resumes.
start_agent() {  # PID LOG
  local run=$WORK/run
  # The password is typed for every question there may be: the questions are counted afterwards.
  ( sleep 2; for _ in 1 2 3 4; do echo "$PASSWORD"; sleep 1; done
    while [ -d "$run" ] && [ ! -e "$run/done" ]; do sleep 0.2; done ) 9>&- |
    as_user script -qfec "pkttyagent --process $1" "$2" >/dev/null 2>&1 9>&- &
  STARTED+=("$!")
}
polkit_owner() {
  dbus-send --system --print-reply --dest=org.freedesktop.DBus / org.freedesktop.DBus.GetConnectionUnixProcessID \
    string:org.freedesktop.PolicyKit1 2>/dev/null | awk '/uint32/ {print $2}'
}
expire_authorizations() {  # PID LOG
  if [ -n "${SRK_PKEXEC_REAL_EXPIRY:-}" ]; then
    echo "The run waits 310 s in its pause: polkit keeps the authorization for 300 s."
    sleep 310
    return 0
  fi
  if [ -z "$POLKITD_PID" ]; then
    echo "NOTE: the system's polkitd is not this test's to replace; the expiry of the kept authorization is not simulated"
    return 0
  fi
  # polkitd keeps temporary authorizations in memory only: a new one has none, as after five minutes.
  local old=$POLKITD_PID
  "$POLKITD" --no-debug --replace >>"$WORK/polkitd.log" 2>&1 9>&- &
  POLKITD_PID=$!
  STARTED+=("$POLKITD_PID")
  for _ in $(seq 1 100); do [ "$(polkit_owner)" = "$POLKITD_PID" ] && break; sleep 0.1; done
  [ "$(polkit_owner)" = "$POLKITD_PID" ] || fail "the new polkitd did not take over"
  timeout 10 tail --pid="$old" -f /dev/null || kill "$old"
  start_agent "$1" "$2"
  sleep 1.5
}
run_with_agent() {  # AGENT_LOG HOW COMMAND...
  local log=$1 how=$2; shift 2
  local run=$WORK/run
  rm -f "$run/pid" "$run/go" "$run/done" "$run/paused" "$run/resume" "$log.2"
  if [ -n "${SRK_PKEXEC_REAL_EXPIRY:-}" ]; then echo 4000 >"$run/pause-limit"; fi
  [ -n "${MIDRUN:-}" ] || touch "$run/resume"  # a run that does not pause
  local start='exec "$@"'
  [ "$how" = child ] && start='"$@"'
  as_user /bin/sh -c 'cd "$0"; echo $$ > pid; while [ ! -e go ]; do sleep 0.1; done; '"$start" \
    "$run" "$@" >"$run/out" 2>&1 9>&- &
  local shell=$!
  for _ in $(seq 1 300); do [ -s "$run/pid" ] && break; sleep 0.1; done
  local pid; pid=$(cat "$run/pid")
  start_agent "$pid" "$log"
  sleep 1.5
  touch "$run/go"
  if [ -n "${MIDRUN:-}" ]; then
    for _ in $(seq 1 600); do [ -e "$run/paused" ] && break; sleep 0.1; done
    [ -e "$run/paused" ] || fail "the run did not reach its pause"
    expire_authorizations "$pid" "$log.2"
    touch "$run/resume"
  fi
  local status=0
  timeout 60 tail --pid="$pid" -f /dev/null || fail "the run did not end within 60 s"
  wait "$shell" || status=$?
  touch "$run/done"
  # The agents outlive the process they answered for: end them (the ones for this pid only).
  pkill -u "$TEST_USER" -f "^pkttyagent --process $pid\$" 2>/dev/null || true
  return $status
}
questions() {  # AGENT_LOG: how many times the agents for one run asked
  cat "$1" "$1.2" 2>/dev/null | grep -c "AUTHENTICATING FOR" || true
}

MIDRUN=1 run_with_agent "$WORK/run/install-agent.log" exec "$PREFIX/bin/installer" --unattended --package "$PKG" \
  || { cat "$WORK/run/out"; cat "$WORK/run/install-agent.log"*; fail "the installer failed"; }
cat "$WORK/run/out"
asked=$(questions "$WORK/run/install-agent.log")
[ "$asked" = 1 ] || { cat "$WORK/run/install-agent.log"*; fail "the password was asked $asked times, not once"; }
grep -qi "identities" "$WORK/run/install-agent.log" && fail "the agent asked which identity to use"
grep -q "AUTHENTICATING FOR $ACTION_ID" "$WORK/run/install-agent.log" || fail "the project's action (the installed tool) was not used"
grep -q "AUTHENTICATION COMPLETE" "$WORK/run/install-agent.log" || fail "the authentication did not complete"

owner() { stat -c %U "$1"; }
for p in "$DEST/opt" "$DEST/opt/Tool" "$DEST/opt/Tool/run"; do
  [ "$(owner "$p")" = root ] || fail "$p outside the home folder belongs to $(owner "$p"), not root"
done
for p in "$HOME_DIR/.config/srk-pktest" "$HOME_DIR/.config/srk-pktest/Prefs" "$HOME_DIR/.config/srk-pktest/Prefs/settings.ini"; do
  [ "$(owner "$p")" = "$TEST_USER" ] || fail "$p in the home folder belongs to $(owner "$p"), not $TEST_USER"
done
U="$DEST/Uninstall PkTest"
for p in "$U" "$U/uninstall" "$U/Resources" "$U/Resources/UninstallLog.plist"; do
  [ "$(owner "$p")" = root ] || fail "$p belongs to $(owner "$p"), not root"
done
grep -q '^"Tool" at "'"$DEST/opt"'" was installed.$' "$HOME_DIR/.local/state/installer/PkTest Installer log" || fail "no install line"

# The user's own file in an installed folder stays; everything the run made goes.
as_user /bin/sh -c "echo mine > '$HOME_DIR/.config/srk-pktest/Prefs/mine.ini'"
run_with_agent "$WORK/run/uninstall-agent.log" child "$U/uninstall" \
  || { cat "$WORK/run/out"; cat "$WORK/run/uninstall-agent.log"; fail "the uninstaller failed"; }
cat "$WORK/run/out"
grep -q "AUTHENTICATING FOR $UNINSTALL_ACTION_ID" "$WORK/run/uninstall-agent.log" \
  || { cat "$WORK/run/uninstall-agent.log"; fail "the uninstall was not run through the installed uninstall's action"; }
[ ! -e "$DEST/opt" ] || fail "the uninstaller left $DEST/opt"
[ ! -e "$U" ] || fail "the uninstaller did not remove itself"
[ "$(cat "$HOME_DIR/.config/srk-pktest/Prefs/mine.ini")" = mine ] || fail "the user's file was removed"
[ ! -e "$HOME_DIR/.config/srk-pktest/Prefs/settings.ini" ] || fail "an installed file was kept"

# The suite not installed: the package's own installer runs the package's own tool under polkit's
# generic action, which keeps no authorization. Two items and a script still ask once.
python3 - "$WORK/own.plist" "$DEST" "$WORK/run" <<'PY'
import plistlib, sys
path, dest, run = sys.argv[1:4]
plistlib.dump({
    "Require Authentication": "TRUE",
    "Action List": [
        {"Action Type": "Install Item", "File Path": "Tool", "Install To": dest + "/own", "Replace": "Always"},
        {"Action Type": "Execute Script", "File Path": "pause.sh", "Script Parameter": run},
        {"Action Type": "Install Item", "File Path": "Prefs", "Install To": dest + "/own", "Replace": "Always"},
    ]}, open(path, "wb"))
PY
OWN="$WORK/PkTest Own Installer"
bash "$SRC/scripts/make-installer-package" --bin "$BIN" --script "$WORK/own.plist" --items "$WORK/items" "$OWN" >/dev/null
chown -R "$TEST_USER": "$OWN"
touch "$WORK/before-own"
run_with_agent "$WORK/run/own-agent.log" exec "$OWN/installer" --unattended --package "$OWN" \
  || { cat "$WORK/run/out"; cat "$WORK/run/own-agent.log"; fail "the package's own installer failed"; }
asked=$(questions "$WORK/run/own-agent.log")
[ "$asked" = 1 ] || { cat "$WORK/run/own-agent.log"; fail "without the suite installed the password was asked $asked times, not once"; }
grep -q "AUTHENTICATING FOR org.freedesktop.policykit.exec" "$WORK/run/own-agent.log" || fail "the package's own tool did not run under the generic action"
[ -f "$DEST/own/Tool/run" ] && [ -f "$DEST/own/Prefs/settings.ini" ] || fail "the package's own installer did not install both items"
# That run made no uninstaller: its journal (root's, kept by the tool) went when the run ended.
left=$(find /run/srk-installtool -maxdepth 1 -name "$(id -u "$TEST_USER")-*.journal" -newer "$WORK/before-own" 2>/dev/null)
[ -z "$left" ] || fail "the run left its journal: $left"
echo "PASS"
