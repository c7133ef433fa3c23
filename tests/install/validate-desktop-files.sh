#!/usr/bin/env bash
# Validates every desktop entry (*.desktop), AppStream metainfo (*.metainfo.xml) and polkit
# action (*.policy) found under the given folders, with the freedesktop.org tools
# (desktop-file-validate, appstreamcli validate --pedantic --no-net, xmllint against the polkit DTD).
# Build folders, .git and fuzz corpora (malformed on purpose) are skipped.
#
# With --installed PREFIX the files installed under PREFIX/share are validated as well, and
# checked against each other as a desktop sees them: each entry's icon is installed (scalable
# and 48x48), its program is in PREFIX/bin and named by its installed path, and it names its
# windows' class; each metainfo launches an installed entry.
#
# usage: validate-desktop-files.sh [--installed PREFIX] [FOLDER...]
set -uo pipefail
prefix=
if [ "${1:-}" = --installed ]; then prefix=$2; shift 2; fi
folders=("$@")
[ -n "$prefix" ] && folders+=("$prefix/share")
for tool in desktop-file-validate appstreamcli xmllint; do
  command -v "$tool" >/dev/null || { echo "FAIL: $tool is missing (scripts/deps.sh installs it)" >&2; exit 1; }
done

failures=0 checked=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

while IFS= read -r -d '' file; do
  checked=$((checked + 1))
  case $file in
    # Errors and warnings fail it (the tool exits 0 on some errors and on warnings); hints are suggestions.
    *.desktop) out=$(desktop-file-validate "$file" 2>&1) || fail "$file: desktop-file-validate: $out"
               ! grep -qE '(error|warning):' <<<"$out" || fail "$file: desktop-file-validate: $out" ;;
    # Pedantic: even its suggestions are taken (the tool exits 0 on them, so its output is read).
    *.metainfo.xml) out=$(appstreamcli validate --pedantic --no-net "$file" 2>&1) || fail "$file: appstreamcli: $out"
                    ! grep -qE '^[EWIP]: ' <<<"$out" || fail "$file: appstreamcli: $out" ;;
    *.policy) out=$(xmllint --noout --nonet --dtdvalid /usr/share/polkit-1/policyconfig-1.dtd "$file" 2>&1) \
                || fail "$file: xmllint: $out" ;;
  esac
done < <(find "${folders[@]}" \( -name 'build*' -o -name .git -o -name _CPack_Packages -o -name fuzz \) -prune -o \
              -type f \( -name '*.desktop' -o -name '*.metainfo.xml' -o -name '*.policy' \) -print0)

if [ -n "$prefix" ]; then
  shopt -s nullglob
  entries=("$prefix"/share/applications/*.desktop)
  [ ${#entries[@]} -gt 0 ] || fail "no desktop entry installed under $prefix"
  for entry in "${entries[@]}"; do
    icon=$(sed -n 's/^Icon=//p' "$entry")
    # The program by its installed path (quoted when it holds a space): PREFIX/bin/NAME, where
    # PREFIX is the one installed into (a staged tree such as an unpacked package names its own).
    exec=$(sed -n 's/^Exec=//p' "$entry")
    case $exec in
      \"*) program=${exec#\"}; program=${program%%\"*} ;;
      *) program=${exec%% *} ;;
    esac
    [[ $program == /*/bin/* ]] || fail "$entry: Exec= does not name the program by its installed path: $exec"
    [ -f "$prefix/share/icons/hicolor/scalable/apps/$icon.svg" ] || fail "$entry: no scalable icon $icon"
    [ -f "$prefix/share/icons/hicolor/48x48/apps/$icon.png" ] || fail "$entry: no 48x48 icon $icon"
    [ -x "$prefix/bin/${program##*/}" ] || fail "$entry: program ${program##*/} is not installed in $prefix/bin"
    # A taskbar finds the entry (and its icon) of a window by its WM_CLASS.
    grep -qE '^StartupWMClass=.+' "$entry" || fail "$entry: no StartupWMClass"
  done
  for info in "$prefix"/share/metainfo/*.metainfo.xml; do
    launchable=$(sed -n 's/.*<launchable type="desktop-id">\(.*\)<\/launchable>.*/\1/p' "$info")
    [ -f "$prefix/share/applications/$launchable" ] || fail "$info: launches $launchable, which is not installed"
  done
  # Every PNG is as large as the folder it sits in says (a desktop scales wrong sizes badly).
  for png in "$prefix"/share/icons/hicolor/*x*/apps/*.png; do
    want=$(basename "$(dirname "$(dirname "$png")")")
    got=$(python3 -c 'import struct,sys; d=open(sys.argv[1],"rb").read(24); print("%dx%d" % struct.unpack(">II", d[16:24]) if d[:8]==b"\x89PNG\r\n\x1a\n" else "not-a-png")' "$png")
    [ "$got" = "$want" ] || fail "$png is $got, not $want"
  done
fi

[ $checked -gt 0 ] || fail "nothing to validate in ${folders[*]}"
[ $failures -eq 0 ] || exit 1
echo "validated $checked desktop entries, metainfo and polkit files"
