#!/bin/sh
# The sample's exit script: runs when the installer finishes; leaves a mark at its argument.
date > "$1"
