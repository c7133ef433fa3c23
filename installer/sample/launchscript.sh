#!/bin/sh
# The sample's launch script: runs once when the installer starts, with the package folder as
# its argument; a non-zero status stops the installer.
[ -d "$1" ] || { echo "launch script: no package folder at $1" >&2; exit 1; }
exit 0
