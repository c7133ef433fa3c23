#!/usr/bin/env bash
# srk_install_desktop_app in a small project of its own: the installed entry names its program
# by the installed path, quoted as the Desktop Entry Specification asks when the prefix holds
# a space, a dollar sign or a quote, and GIO starts exactly that program from it.
# usage: desktop_entry_test.sh SOURCE_DIR
set -uo pipefail
SRC=$1
for tool in desktop-file-validate gio; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed"; exit 77; }
done
WORK=$(mktemp -d /tmp/srk-entry.XXXXXX)
trap 'rm -rf "$WORK"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

mkdir -p "$WORK/project"
cat >"$WORK/project/CMakeLists.txt" <<CMAKE
cmake_minimum_required(VERSION 3.25)
project(entry C)
include("$SRC/cmake/SrkInstall.cmake")
file(WRITE \${CMAKE_BINARY_DIR}/app.c
  "#include <stdio.h>\n#include <stdlib.h>\nint main(int c, char **v) { FILE *f = fopen(getenv(\"MARK\"), \"w\"); fprintf(f, \"%s %d\", v[0], c); fclose(f); return 0; }\n")
add_executable(someapp \${CMAKE_BINARY_DIR}/app.c)
file(WRITE \${CMAKE_BINARY_DIR}/entry.desktop
  "[Desktop Entry]\nType=Application\nName=Some App\nExec=someapp %F\nTryExec=someapp\nIcon=io.github.soundrake.Soundrake\nTerminal=false\nCategories=AudioVideo;Audio;\nStartupWMClass=someapp\n")
srk_install_desktop_app(TARGET someapp APP_ID io.github.soundrake.Soundrake DESKTOP \${CMAKE_BINARY_DIR}/entry.desktop)
CMAKE
cmake -S "$WORK/project" -B "$WORK/build" -G Ninja >"$WORK/log" 2>&1 && cmake --build "$WORK/build" >>"$WORK/log" 2>&1 \
  || { cat "$WORK/log" >&2; fail "the project does not build"; }

for prefix in "$WORK/plain" "$WORK/my \$HOME's \"apps\""; do
  cmake --install "$WORK/build" --prefix "$prefix" >>"$WORK/log" 2>&1 || { cat "$WORK/log" >&2; fail "install into $prefix"; }
  entry="$prefix/share/applications/io.github.soundrake.Soundrake.desktop"
  [ -f "$entry" ] || fail "no $entry"
  out=$(desktop-file-validate "$entry" 2>&1) && ! grep -qE '(error|warning):' <<<"$out" || fail "$entry: $out"
  grep -qxF "TryExec=$prefix/bin/someapp" "$entry" || fail "$entry: $(grep TryExec "$entry")"
  # GIO reads the entry as a desktop does and starts the installed program with one file.
  rm -f "$WORK/mark"
  MARK=$WORK/mark gio launch "$entry" "$WORK/project/CMakeLists.txt" >/dev/null 2>&1 || fail "gio could not launch $entry: $(grep Exec= "$entry")"
  for _ in $(seq 1 100); do [ -s "$WORK/mark" ] && break; sleep 0.05; done
  [ "$(cat "$WORK/mark" 2>/dev/null)" = "$prefix/bin/someapp 2" ] \
    || fail "from $(grep '^Exec=' "$entry") GIO started: $(cat "$WORK/mark" 2>/dev/null)"
done
grep -qxF "Exec=$WORK/plain/bin/someapp %F" "$WORK/plain/share/applications/io.github.soundrake.Soundrake.desktop" \
  || fail "a plain prefix is quoted: $(grep '^Exec=' "$WORK/plain/share/applications/io.github.soundrake.Soundrake.desktop")"
echo "desktop entry: ok"
