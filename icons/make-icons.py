#!/usr/bin/env python3
"""Draws the suite's program icons: one scalable SVG per program and PNG renderings of it.

usage: make-icons.py [OUTPUT_DIR]   (default: the hicolor folder beside this script)

Writes OUTPUT_DIR/scalable/apps/ID.svg and OUTPUT_DIR/NxN/apps/ID.png for every size, where
ID is the program's application id (the icon name its desktop entry uses). The PNGs are
rendered with rsvg-convert (Debian librsvg2-bin). The results are committed, so building
the suite does not need this script; run it again after changing a drawing.
"""
import os
import subprocess
import sys

SIZES = (16, 22, 24, 32, 48, 64, 128, 256)


def tile(top, bottom, glyph):
    """A rounded tile with a vertical gradient from `top` to `bottom` and a glyph on it."""
    return f"""<svg xmlns="http://www.w3.org/2000/svg" width="256" height="256" viewBox="0 0 256 256">
  <defs>
    <linearGradient id="bg" x1="0" y1="0" x2="0" y2="1">
      <stop offset="0" stop-color="{top}"/>
      <stop offset="1" stop-color="{bottom}"/>
    </linearGradient>
  </defs>
  <rect x="12" y="12" width="232" height="232" rx="52" fill="url(#bg)"/>
  <rect x="12" y="12" width="232" height="232" rx="52" fill="none" stroke="#000" stroke-opacity="0.18" stroke-width="4"/>
{glyph}
</svg>
"""


# Soundrake, the sample browser: a record with its label, grooves and a waveform across it.
SOUNDRAKE = tile("#3b82e6", "#1c4ea6", """
  <circle cx="128" cy="128" r="88" fill="#15181d"/>
  <circle cx="128" cy="128" r="74" fill="none" stroke="#3b434f" stroke-width="4"/>
  <circle cx="128" cy="128" r="58" fill="none" stroke="#3b434f" stroke-width="4"/>
  <path d="M 70 78 A 74 74 0 0 1 128 54" fill="none" stroke="#ffffff" stroke-opacity="0.35" stroke-width="6" stroke-linecap="round"/>
  <circle cx="128" cy="128" r="32" fill="#ffb547"/>
  <circle cx="128" cy="128" r="7" fill="#1c4ea6"/>
  <g fill="#ffffff">
    <rect x="168" y="150" width="14" height="52" rx="7"/>
    <rect x="190" y="130" width="14" height="92" rx="7"/>
    <rect x="212" y="158" width="14" height="36" rx="7"/>
  </g>""")

# Mavlet, the converter: a sound wave turned into a file, with a conversion arrow.
MAVLET = tile("#f7a23c", "#d25a17", """
  <path d="M 62 40 L 154 40 L 196 82 L 196 216 L 62 216 Z" fill="#fffaf3"/>
  <path d="M 154 40 L 154 82 L 196 82 Z" fill="#f0d2b4"/>
  <g fill="#d25a17">
    <rect x="80" y="118" width="14" height="40" rx="7"/>
    <rect x="102" y="96" width="14" height="84" rx="7"/>
    <rect x="124" y="108" width="14" height="60" rx="7"/>
    <rect x="146" y="124" width="14" height="28" rx="7"/>
  </g>
  <circle cx="186" cy="186" r="44" fill="#2b2f36"/>
  <path d="M 162 186 L 202 186 M 186 166 L 206 186 L 186 206" fill="none" stroke="#ffffff" stroke-width="14" stroke-linecap="round" stroke-linejoin="round"/>""")

# Pulsewick, the tempo tapper: a tap pad with a pulse line and its two beat lights.
PULSEWICK = tile("#a257e0", "#5f2496", """
  <rect x="44" y="72" width="168" height="140" rx="28" fill="#231a2e"/>
  <polyline points="56,150 92,150 108,112 128,186 148,96 164,150 200,150" fill="none" stroke="#ffffff" stroke-width="14" stroke-linecap="round" stroke-linejoin="round"/>
  <circle cx="96" cy="48" r="20" fill="#5fe07a"/>
  <circle cx="96" cy="48" r="20" fill="none" stroke="#000" stroke-opacity="0.25" stroke-width="4"/>
  <circle cx="160" cy="48" r="20" fill="#3a2a4d"/>
  <circle cx="160" cy="48" r="20" fill="none" stroke="#000" stroke-opacity="0.25" stroke-width="4"/>""")

# Installer: a package box with an arrow going into it.
INSTALLER = tile("#3fae72", "#1f6e45", """
  <path d="M 128 100 L 210 134 L 128 168 L 46 134 Z" fill="#f2c98a"/>
  <path d="M 46 134 L 128 168 L 128 228 L 46 194 Z" fill="#d9a35b"/>
  <path d="M 210 134 L 128 168 L 128 228 L 210 194 Z" fill="#b97f3a"/>
  <path d="M 128 28 L 128 112 M 96 82 L 128 114 L 160 82" fill="none" stroke="#ffffff" stroke-width="20" stroke-linecap="round" stroke-linejoin="round"/>""")

ICONS = {
    "io.github.soundrake.Soundrake": SOUNDRAKE,
    "io.github.soundrake.Mavlet": MAVLET,
    "io.github.soundrake.Pulsewick": PULSEWICK,
    "io.github.soundrake.Installer": INSTALLER,
}


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(os.path.abspath(__file__)), "hicolor")
    for app_id, svg in ICONS.items():
        scalable = os.path.join(out, "scalable", "apps")
        os.makedirs(scalable, exist_ok=True)
        svg_path = os.path.join(scalable, app_id + ".svg")
        with open(svg_path, "w", encoding="utf-8") as f:
            f.write(svg)
        for size in SIZES:
            folder = os.path.join(out, f"{size}x{size}", "apps")
            os.makedirs(folder, exist_ok=True)
            subprocess.run(["rsvg-convert", "-w", str(size), "-h", str(size), "-o",
                            os.path.join(folder, app_id + ".png"), svg_path], check=True)
        print(app_id)


if __name__ == "__main__":
    main()
