#!/usr/bin/env bash
# Every program of the installed suite answers on the terminal without a display: --help on
# standard output with status 0, --version with the suite's version (the project's), and a
# wrong option with its usage on standard error and status 2, opening no window. Their manual
# pages are installed, gzipped, and say what the programs' --help says.
# usage: command_line_test.sh SOURCE_DIR BUILD_DIR
set -uo pipefail
SRC=$1 BUILD=$2
WORK=$(mktemp -d /tmp/srk-cli.XXXXXX)
trap 'rm -rf "$WORK"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

P=$WORK/prefix
cmake --install "$BUILD" --prefix "$P" >"$WORK/install.log" 2>&1 || { cat "$WORK/install.log" >&2; echo "FAIL: cmake --install" >&2; exit 1; }
version=$(sed -n 's/^project(.* VERSION \([0-9.]*\).*/\1/p' "$SRC/CMakeLists.txt")
[ -n "$version" ] || { echo "FAIL: no project version in $SRC/CMakeLists.txt" >&2; exit 1; }

# Without any display: a program that tried to open a window would end in Qt's abort (134).
run() {  # run PROGRAM ARGS...: status in $status, output in $WORK/out and $WORK/err
  env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM XDG_CONFIG_HOME="$WORK/config" XDG_DATA_HOME="$WORK/data" \
    XDG_STATE_HOME="$WORK/state" timeout 20 "$@" >"$WORK/out" 2>"$WORK/err" </dev/null
  status=$?
}
for program in bin/Soundrake bin/Mavlet bin/Pulsewick bin/installer libexec/installtool libexec/uninstall; do
  name=${program##*/}
  exe=$P/$program
  [ -x "$exe" ] || { fail "$program is not installed"; continue; }
  for help in --help -h; do
    run "$exe" "$help"
    [ $status -eq 0 ] || fail "$name $help: status $status: $(head -3 "$WORK/err")"
    grep -qi "^usage: $name" "$WORK/out" || fail "$name $help: no usage on standard output: $(head -3 "$WORK/out")"
    grep -q -- '--version' "$WORK/out" || fail "$name $help does not list --version"
  done
  run "$exe" --version
  [ $status -eq 0 ] || fail "$name --version: status $status"
  [ "$(head -1 "$WORK/out")" = "$name $version" ] || fail "$name --version said: $(head -1 "$WORK/out"), not $name $version"
  grep -q "GPL" "$WORK/out" || fail "$name --version does not name the licence"
  for wrong in --bogus; do
    run "$exe" "$wrong"
    [ $status -eq 2 ] || fail "$name $wrong: status $status, not 2: $(head -3 "$WORK/err")"
    grep -qi "usage:" "$WORK/err" || fail "$name $wrong: no usage on standard error: $(head -3 "$WORK/err")"
    [ ! -s "$WORK/out" ] || fail "$name $wrong printed on standard output: $(head -3 "$WORK/out")"
  done

  page=$P/share/man/man1/$name.1.gz
  if [ ! -f "$page" ]; then
    fail "no manual page $page"
    continue
  fi
  gzip -t "$page" || fail "$page is not gzip"
  # help2man made it from the program's own help: its name line, the version and the options.
  text=$(zcat "$page")
  grep -qi "^\.TH \"\?$name\"\? \"1\"" <<<"$text" || fail "$page has no .TH line for $name in section 1"
  grep -qF "$name $version" <<<"$text" || fail "$page does not carry the version $version"
  grep -qF -- '\-\-version' <<<"$text" || fail "$page does not list --version"
  if command -v man >/dev/null; then
    man_out=$(MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null) && [ -z "$man_out" ] || fail "$page: man warns: $man_out"
  fi
done
# A wrong option later on the line (after a file) is refused too, without a display.
run "$P/bin/Mavlet" "$WORK/song.wav" --bogus
[ $status -eq 2 ] && grep -q "unknown option --bogus" "$WORK/err" || fail "Mavlet FILE --bogus: status $status: $(cat "$WORK/err")"
# installtool answers --help only as its one argument: anything else is a request.
run "$P/libexec/installtool" --help extra
[ $status -eq 1 ] && grep -q "INSTALL_ERROR" "$WORK/out" || fail "installtool --help extra: status $status: $(cat "$WORK/out")"

# Nothing on the terminal but the answer: Soundrake's deep scan of a folder with sound files,
# a cut one and a damaged one among them, and Mavlet's conversion of a file without tags.
mkdir -p "$WORK/lib"
python3 - "$WORK/lib" <<'PY' || fail "could not make the sound files"
import math, os, struct, sys, wave
lib = sys.argv[1]
frames = b"".join(struct.pack("<h", int(8000 * math.sin(2 * math.pi * 440 * i / 22050))) for i in range(22050))
for name in ("tone.wav", "cut.wav", "damaged.wav"):
    with wave.open(os.path.join(lib, name), "wb") as w:
        w.setnchannels(1); w.setsampwidth(2); w.setframerate(22050); w.writeframes(frames)
data = open(os.path.join(lib, "cut.wav"), "rb").read()
open(os.path.join(lib, "cut.wav"), "wb").write(data[:len(data) // 3])
data = bytearray(open(os.path.join(lib, "damaged.wav"), "rb").read())
data[40:44] = b"\xff\xff\xff\x7f"  # a data chunk far larger than the file
open(os.path.join(lib, "damaged.wav"), "wb").write(bytes(data))
PY
run "$P/bin/Soundrake" --scan "$WORK/lib" --deep
[ $status -eq 0 ] && grep -q "tone.wav" "$WORK/out" || fail "the deep scan failed (status $status): $(cat "$WORK/out" "$WORK/err")"
[ ! -s "$WORK/err" ] || fail "the deep scan printed on standard error: $(head -5 "$WORK/err")"
mkdir -p "$WORK/converted"
run "$P/bin/Mavlet" --convert --dest "$WORK/converted" "$WORK/lib/tone.wav"
[ $status -eq 0 ] && [ "$(wc -l <"$WORK/out")" -eq 1 ] || fail "Mavlet --convert (status $status): $(cat "$WORK/out")"
[ ! -s "$WORK/err" ] || fail "Mavlet --convert printed on standard error: $(head -5 "$WORK/err")"

[ $failures -eq 0 ] || exit 1
echo "command line: ok"
