#!/usr/bin/env bash
# End-to-end: the sample package installed with "installer --unattended" ("Require
# Authentication": installtool does the work; as root it is started directly), checked on disk,
# installed again over itself, then removed by its uninstaller, which must leave the user's own
# files alone. Also the exit statuses of refused and bad runs.
# Usage: e2e_unattended_test.sh SOURCE_DIR BIN_DIR WORK_DIR
set -euo pipefail
SRC=$1 BIN=$2 WORK=$3
rm -rf "$WORK" && mkdir -p "$WORK"
cd "$WORK"  # a shell that ran a parameter would leave "pwned" files here
DEST="$WORK/dest"
export XDG_STATE_HOME="$WORK/state"
python3 "$SRC/installer/sample/make-sample-package.py" "$BIN" "$WORK" --dest "$DEST" >/dev/null
PKG="$WORK/Kitbay Sampler Installer"
ITEMS="$PKG/Resources/Installer Items"
LOG="$XDG_STATE_HOME/installer/Kitbay Sampler Installer log"
fail() { echo "FAIL: $*" >&2; exit 1; }
expect_status() {  # expected, then the command
  local want=$1; shift
  set +e; "$@" >"$WORK/run.out" 2>&1; local got=$?; set -e
  [ "$got" -eq "$want" ] || { cat "$WORK/run.out" >&2; fail "$* ended with $got, expected $want"; }
}

# What the user had before: a file, and a folder named like the item installed with "Never".
mkdir -p "$DEST/Sampler Presets"
echo "my notes" > "$DEST/user-notes.txt"
echo "name=Mine" > "$DEST/Sampler Presets/mine.preset"

# Refused and bad runs change nothing.
expect_status 3 "$PKG/installer" --unattended                       # licence not accepted
grep -q "licence was not accepted" "$WORK/run.out" || fail "no licence message"
expect_status 2 "$PKG/installer" --unattended --bogus
expect_status 2 "$BIN/installer" --unattended --package "$WORK/no-such-package"
mkdir -p "$WORK/Broken/Resources" && echo "not a property list" > "$WORK/Broken/Resources/installscript.plist"
expect_status 2 "$BIN/installer" --unattended --package "$WORK/Broken"
# The sample chooses its volume: one that is not a writable mounted volume is refused.
expect_status 3 "$PKG/installer" --unattended --accept-license --volume "$WORK/not-a-volume"
grep -q "is not a writable mounted volume" "$WORK/run.out" || fail "no volume message"
VOLUME=$(df --output=target "$WORK" | tail -1)  # the mounted volume the destination is on
[ ! -e "$DEST/Kitbay Sampler" ] || fail "a refused run installed something"

expect_status 0 "$PKG/installer" --unattended --accept-license --volume "$VOLUME"
cat "$WORK/run.out"
T="$DEST/Kitbay Sampler"
[ -f "$T/share/.sampler-defaults" ] || fail "the dot file is missing"
[ -L "$T/bin/sampler" ] && [ "$(readlink "$T/bin/sampler")" = sampler-tool ] || fail "the link was not copied as a link"
[ "$(stat -c %a "$T/bin/sampler-tool")" = 755 ] || fail "the tool is not executable"
[ "$(stat -c %a "$T/share/presets/basic.preset")" = 640 ] || fail "a mode was not kept"
# (not the top folder: the script step writes into it)
for f in bin/sampler-tool share/.sampler-defaults share/presets/basic.preset share bin; do
  [ "$(stat -c %Y "$T/$f")" = "$(stat -c %Y "$ITEMS/Kitbay Sampler/$f")" ] || fail "the time of $f was not kept"
  [ "$(stat -c %u:%g "$T/$f")" = "$(id -u):$(id -g)" ] || fail "$f is not owned by the installing user"
done
[ "$(stat -c %Y "$T/bin/sampler")" = 1600000000 ] || fail "the link's own time was not kept"
# The user's "Sampler Presets" was kept ("Never") and is not in the record.
[ -f "$DEST/Sampler Presets/mine.preset" ] && [ ! -e "$DEST/Sampler Presets/factory.preset" ] || fail "Never replaced"
# The script got its parameter as one argument, and nothing in it ran.
printf '%s' "$T/it's \"quoted\" \$(touch pwned) ; touch pwned2
line two" > "$WORK/expected-argument"
cmp -s "$T/post-install-argument" "$WORK/expected-argument" || fail "the script's argument changed"
[ -z "$(find "$WORK" / -maxdepth 1 -name 'pwned*' 2>/dev/null)" ] || fail "a parameter was run by a shell"
[ -f "$PKG/exit-script-ran" ] || fail "the exit script did not run"
# The log and the record.
grep -q '^"Kitbay Sampler" at "'"$DEST"'" was installed.$' "$LOG" || fail "no install line in the log"
grep -q '^"Sampler Presets" at "'"$DEST"'" already exists and was not replaced.$' "$LOG" || fail "no not-replaced line"
grep -q '^Installation finished on ' "$LOG" || fail "no finish line"
RECORD="$DEST/Uninstall Kitbay Sampler/Resources/UninstallLog.plist"
python3 - "$RECORD" "$DEST" "$LOG" <<'PY' || fail "the record is wrong"
import plistlib, sys
r = plistlib.load(open(sys.argv[1], "rb"))
assert r["File List"] == [sys.argv[2] + "/Kitbay Sampler"], r["File List"]
assert r["Requires Authentication"] == "TRUE" and r["Installer Log Path"] == sys.argv[3], r
PY

# Installing again over itself: "Ask User" replaces only with --replace; the log is appended to.
echo stale > "$T/stale-file"
expect_status 0 "$PKG/installer" --unattended --accept-license --replace --volume "$VOLUME"
[ ! -e "$T/stale-file" ] || fail "the folder was not replaced"
[ "$(grep -c '^"Kitbay Sampler" at "'"$DEST"'" was installed.$' "$LOG")" = 2 ] || fail "the second run did not append to the log"
grep -q '^-\{43\}$' "$LOG" || fail "no separator between the runs"

# The uninstaller removes exactly what the last run created, then itself; the file the
# post-install script wrote into the installed folder was not installed, so it and its folder stay.
"$DEST/Uninstall Kitbay Sampler/uninstall" --dry-run >"$WORK/uninstall.out" || { cat "$WORK/uninstall.out"; fail "uninstall --dry-run failed"; }
grep -q "^Would remove $T/bin/sampler-tool$" "$WORK/uninstall.out" && grep -q "^Would keep $T (not empty)$" "$WORK/uninstall.out" \
  || { cat "$WORK/uninstall.out"; fail "the dry run does not say what it would remove and keep"; }
[ -f "$T/bin/sampler-tool" ] || fail "the dry run removed something"
"$DEST/Uninstall Kitbay Sampler/uninstall" >"$WORK/uninstall.out" || { cat "$WORK/uninstall.out"; fail "uninstall failed"; }
[ "$(cd "$T" && find . | sort | tr '\n' ' ')" = ". ./post-install-argument " ] && [ ! -e "$DEST/Uninstall Kitbay Sampler" ] \
  || { find "$T"; fail "the uninstaller left installed items"; }
[ "$(cat "$DEST/user-notes.txt")" = "my notes" ] && [ -f "$DEST/Sampler Presets/mine.preset" ] \
  || fail "the uninstaller removed the user's files"
# SIGTERM while a script hangs (having left a child behind) ends the run within seconds, logged as
# terminated, with the script's whole process group; in-process and through installtool.
for auth in FALSE TRUE; do
  HANG="$WORK/Hang $auth"
  mkdir -p "$HANG/Resources/Installer Items"
  cp "$BIN/installtool" "$HANG/installtool"
  cat > "$HANG/Resources/Installer Items/hang.sh" <<'SH'
#!/bin/sh
sleep 300 &
echo $! > "$1/hang-child"
echo "waiting for ever"
exec sleep 300
SH
  chmod 755 "$HANG/Resources/Installer Items/hang.sh"
  python3 - "$HANG/Resources/installscript.plist" "$WORK" "$auth" <<'PY'
import plistlib, sys
plistlib.dump({"Require Authentication": sys.argv[3], "Action List": [
    {"Action Type": "Execute Script", "File Path": "hang.sh", "Script Parameter": sys.argv[2]}]}, open(sys.argv[1], "wb"))
PY
  rm -f "$WORK/hang-child"
  "$BIN/installer" --unattended --package "$HANG" >"$WORK/hang.out" 2>&1 &
  run=$!
  for _ in $(seq 100); do [ -s "$WORK/hang-child" ] && break; sleep 0.1; done
  [ -s "$WORK/hang-child" ] || { cat "$WORK/hang.out"; fail "the hanging script did not start ($auth)"; }
  child=$(cat "$WORK/hang-child")
  start=$(date +%s)
  kill -TERM "$run"
  set +e; wait "$run"; status=$?; set -e
  took=$(( $(date +%s) - start ))
  [ "$took" -le 6 ] || fail "SIGTERM took ${took}s to end the run ($auth)"
  [ "$status" -ne 0 ] || fail "a terminated run reported success ($auth)"
  tail -1 "$XDG_STATE_HOME/installer/Hang $auth log" | grep -q '^Installation terminated on ' \
    || { cat "$XDG_STATE_HOME/installer/Hang $auth log"; fail "the log does not say the run was terminated ($auth)"; }
  sleep 0.5
  state=$(awk '{print $3}' "/proc/$child/stat" 2>/dev/null || echo gone)
  [ "$state" = gone ] || [ "$state" = Z ] || fail "the script's child survived ($auth): $state"
done
echo "PASS"
