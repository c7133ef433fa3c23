#!/usr/bin/env python3
"""Builds the sample installer package "Kitbay Sampler Installer" from the sources in this folder.

Usage: make-sample-package.py BINDIR OUTDIR [--dest FOLDER] [--media]

BINDIR holds the built installer, installtool and uninstall programs; the package is written to
OUTDIR/Kitbay Sampler Installer. FOLDER is where the package installs (default "/opt/Kitbay");
tests point it at a temporary folder. With --media the display media (pictures, a web page, a
movie) are generated too, when the window's media script is present.
"""
import argparse
import os
import plistlib
import shutil
import stat
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))


def make_items(items, media):
    """The items the package installs, the script step's script and the display texts."""
    tree = os.path.join(items, "Kitbay Sampler")
    os.makedirs(os.path.join(tree, "bin"))
    os.makedirs(os.path.join(tree, "share", "presets"))
    tool = os.path.join(tree, "bin", "sampler-tool")
    with open(tool, "w") as f:
        f.write("#!/bin/sh\necho 'Kitbay sampler tool'\n")
    os.chmod(tool, 0o755)
    os.symlink("sampler-tool", os.path.join(tree, "bin", "sampler"))
    with open(os.path.join(tree, "share", ".sampler-defaults"), "w") as f:
        f.write("rate=44100\nchannels=2\n")
    with open(os.path.join(tree, "share", "presets", "basic.preset"), "w") as f:
        f.write("name=Basic\n")
    os.chmod(os.path.join(tree, "share", "presets", "basic.preset"), 0o640)
    # A fixed date on everything, so that a test can check that times are carried over.
    for dirpath, dirnames, filenames in os.walk(tree, topdown=False):
        for name in filenames + dirnames:
            os.utime(os.path.join(dirpath, name), (1600000000, 1600000000), follow_symlinks=False)
    os.utime(tree, (1600000000, 1600000000))

    presets = os.path.join(items, "Sampler Presets")
    os.makedirs(presets)
    with open(os.path.join(presets, "factory.preset"), "w") as f:
        f.write("name=Factory\n")

    script = os.path.join(items, "post-install.sh")
    with open(script, "w") as f:
        f.write("#!/bin/sh\n"
                "# Records its one argument, exactly as received, in the folder the argument names.\n"
                "set -e\n"
                "printf '%s' \"$1\" > \"$(dirname \"$1\")/post-install-argument\"\n")
    os.chmod(script, 0o755)

    shutil.copy(os.path.join(HERE, "ReadMe.rtf"), items)
    shutil.copy(os.path.join(HERE, "License.html"), items)
    if media:
        subprocess.run(["bash", media, items], check=True)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("bindir")
    parser.add_argument("outdir")
    parser.add_argument("--dest", default="/opt/Kitbay")
    parser.add_argument("--media", action="store_true")
    args = parser.parse_args()

    work = os.path.join(args.outdir, "sample-sources")
    shutil.rmtree(work, ignore_errors=True)
    items = os.path.join(work, "Installer Items")
    os.makedirs(items)
    media_script = os.path.join(ROOT, "installer", "window", "sample-media", "make-sample-media.sh")
    media = media_script if args.media and os.path.exists(media_script) else None
    make_items(items, media)

    dest = args.dest
    actions = [
        {"Action Type": "Display Read Me", "File Path": "ReadMe.rtf", "Heading Title": "Read Me"},
        {"Action Type": "Display License", "File Path": "License.html",
         "Heading Title": "Software License Agreement"},
    ]
    if media:
        actions += [
            {"Action Type": "Display Graphic", "File Path": "Picture.png", "Heading Title": "The Sampler"},
            {"Action Type": "Display HTML", "File Path": "Web/index.html", "Heading Title": "On the Web"},
            {"Action Type": "Display Movie", "File Path": "Movie.webm", "Heading Title": "A Short Film",
             "Show Movie Controller": "TRUE", "Autoplay Movie": "TRUE"},
        ]
    actions += [
        {"Action Type": "Install Item", "File Path": "Kitbay Sampler", "Install To": dest,
         "Replace": "Ask User", "Bullet Title": "Install"},
        {"Action Type": "Install Item", "File Path": "Sampler Presets", "Install To": dest, "Replace": "Never"},
        {"Action Type": "Support Item", "File Path": "post-install.sh"},
        # The parameter carries quotes, "$(...)", ";" and a newline: they reach the script as text.
        {"Action Type": "Execute Script", "File Path": "post-install.sh",
         "Script Parameter": dest + "/Kitbay Sampler/it's \"quoted\" $(touch pwned) ; touch pwned2\nline two",
         "Bullet Title": "Set Up"},
    ]
    script = {
        "Action List": actions,
        "Next Button Default": "TRUE",
        "Choose Volume": "TRUE",
        "Minimum OS": "1.0",
        "Require Authentication": "TRUE",
        "Create Uninstaller": "TRUE",
        "Branding Text": "Kitbay Sampler tools",
        "Uninstaller Name": dest + "/Uninstall Kitbay Sampler",
        "Installer Launch Parameter": "%SELF%",
        "Installer Exit Parameter": "%SELF%/exit-script-ran",
    }
    script_path = os.path.join(work, "installscript.plist")
    with open(script_path, "wb") as f:
        plistlib.dump(script, f)

    resources = [os.path.join(HERE, "launchscript.sh"), os.path.join(HERE, "exitscript.sh")]
    for extra in ("background.png", "welcome.png"):
        if os.path.exists(os.path.join(items, extra)):
            shutil.move(os.path.join(items, extra), os.path.join(work, extra))
            resources.append(os.path.join(work, extra))

    package = os.path.join(args.outdir, "Kitbay Sampler Installer")
    command = ["bash", os.path.join(ROOT, "scripts", "make-installer-package"), "--bin", args.bindir,
               "--script", script_path, "--items", items]
    for r in resources:
        command += ["--resource", r]
    subprocess.run(command + [package], check=True)
    shutil.rmtree(work)
    print(package)


if __name__ == "__main__":
    sys.exit(main())
