#!/usr/bin/env python3
"""Writes the library walker's fuzz seeds: small library files with song runs whose locations
point at the root folder (which exists on every machine), a run without a location, and a
library with a further section after the songs."""
import os
import struct

HERE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "seeds")


def record(kind, header):
    return kind + struct.pack(">I", header) + b"\0" * (header - 8)


def hohm(kind, text):
    head = b"hohm" + struct.pack(">III", 24, 40 + len(text), kind) + b"\0" * 12 + struct.pack(">I", len(text)) + b"\0" * 8
    return head + text


def library(*parts):
    b = bytearray(record(b"hdfm", 32) + b"".join(parts))
    b[8:12] = struct.pack(">I", len(b))
    return bytes(b)


os.makedirs(HERE, exist_ok=True)
seeds = {
    "one-song": library(record(b"htim", 156), hohm(2, b"Song"), hohm(11, b"file:///"), hohm(4, b"Artist")),
    "two-songs": library(record(b"hdsm", 96), record(b"htim", 156), hohm(11, b"file:///"),
                         record(b"htim", 156), hohm(2, b"Other"), hohm(11, b"file:///tmp/other%20song.aif"),
                         record(b"hdsm", 96)),
    "no-location": library(record(b"htim", 156), hohm(2, b"Title only"), record(b"hdsm", 96)),
}
for name, data in seeds.items():
    with open(os.path.join(HERE, name), "wb") as f:
        f.write(data)
