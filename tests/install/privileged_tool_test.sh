#!/usr/bin/env bash
# srk_install_privileged_tool in a small project of its own: the tool goes into libexec/ and
# its polkit action names the tool's installed path in a staged install under DESTDIR with the
# prefix /usr (as the Debian package is made) and validates against polkit's DTD; an install
# under another prefix gets no action, as polkitd would never read it.
# usage: privileged_tool_test.sh SOURCE_DIR
set -uo pipefail
SRC=$1
WORK=$(mktemp -d /tmp/srk-pktool.XXXXXX)
trap 'rm -rf "$WORK"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

mkdir -p "$WORK/project"
cat >"$WORK/project/CMakeLists.txt" <<CMAKE
cmake_minimum_required(VERSION 3.25)
project(tool C)
include("$SRC/cmake/SrkInstall.cmake")
file(WRITE \${CMAKE_BINARY_DIR}/tool.c "int main(void) { return 0; }\n")
add_executable(sometool \${CMAKE_BINARY_DIR}/tool.c)
srk_install_privileged_tool(TARGET sometool ACTION_ID io.github.soundrake.sometool
                            MESSAGE "Authentication is required to install <software> & more")
CMAKE
cmake -S "$WORK/project" -B "$WORK/build" -G Ninja >"$WORK/log" 2>&1 && cmake --build "$WORK/build" >>"$WORK/log" 2>&1 \
  || { cat "$WORK/log" >&2; fail "the project does not build"; }

check() {  # check ROOT PREFIX: the files installed under ROOT, naming PREFIX
  local root=$1 prefix=$2 policy=$1$2/share/polkit-1/actions/io.github.soundrake.sometool.policy
  [ -x "$root$prefix/libexec/sometool" ] || fail "no $root$prefix/libexec/sometool"
  [ -f "$policy" ] || fail "no $policy"
  grep -qF "<annotate key=\"org.freedesktop.policykit.exec.path\">$prefix/libexec/sometool</annotate>" "$policy" \
    || fail "$policy does not name $prefix/libexec/sometool: $(grep exec.path "$policy")"
  grep -qF "<message>Authentication is required to install &lt;software&gt; &amp; more</message>" "$policy" \
    || fail "the message is not escaped: $(grep message "$policy")"
  xmllint --noout --nonet --dtdvalid /usr/share/polkit-1/policyconfig-1.dtd "$policy" || fail "$policy is not valid"
}
# polkitd reads actions only from /usr/share/polkit-1/actions: another prefix gets the tool
# and says why it gets no action.
cmake --install "$WORK/build" --prefix "$WORK/prefix" >"$WORK/prefix.log" 2>&1 || fail "install into a prefix"
[ -x "$WORK/prefix/libexec/sometool" ] || fail "no $WORK/prefix/libexec/sometool"
[ ! -e "$WORK/prefix/share/polkit-1" ] || fail "a polkit action was installed where polkitd never reads it"
grep -q "Not installing the polkit action io.github.soundrake.sometool: polkitd reads actions only from /usr/share/polkit-1/actions" \
  "$WORK/prefix.log" || fail "the install does not say why it has no polkit action: $(cat "$WORK/prefix.log")"
DESTDIR=$WORK/stage cmake --install "$WORK/build" --prefix /usr >>"$WORK/log" 2>&1 || fail "staged install"
check "$WORK/stage" /usr
echo "privileged tool: ok"
