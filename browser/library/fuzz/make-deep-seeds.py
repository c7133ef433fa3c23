#!/usr/bin/env python3
"""Writes deeply nested property lists into a fuzz corpus folder.

    python3 make-deep-seeds.py FOLDER [--max-bytes N]

A parser that recurses once per level of nesting overflows its stack on a list of a few
megabytes of nested arrays or dictionaries, in XML as in binary form. These seeds are too
large to keep in the repository, so the fuzz run generates them: each as large as possible up
to N bytes (default 6 MB), so that the fuzzer starts at depths of several hundred thousand.
"""

import os
import struct
import sys

HEADER = b'<?xml version="1.0" encoding="UTF-8"?>\n<plist version="1.0">'
FOOTER = b"</plist>\n"


def nested_xml(open_tag, close_tag, inner, max_bytes):
    levels = (max_bytes - len(HEADER) - len(FOOTER) - len(inner)) // (len(open_tag) + len(close_tag))
    return HEADER + open_tag * levels + inner + close_tag * levels + FOOTER


def nested_binary(max_bytes):
    """Arrays each holding the next one; 4-byte references and offsets."""
    per_object = 5 + 4   # marker + reference, offset table entry
    count = max(2, (max_bytes - 8 - 32) // per_object)
    body = bytearray(b"bplist00")
    offsets = []
    for i in range(count - 1):
        offsets.append(len(body))
        body += bytes([0xA1]) + struct.pack(">I", i + 1)
    offsets.append(len(body))
    body += bytes([0xA0])
    table = len(body)
    for offset in offsets:
        body += struct.pack(">I", offset)
    body += bytes(6) + bytes([4, 4]) + struct.pack(">QQQ", count, 0, table)
    return bytes(body)


def main():
    args = sys.argv[1:]
    max_bytes = 6 * 1024 * 1024
    if "--max-bytes" in args:
        i = args.index("--max-bytes")
        max_bytes = int(args[i + 1])
        del args[i:i + 2]
    if len(args) != 1:
        sys.exit(__doc__)
    folder = args[0]
    os.makedirs(folder, exist_ok=True)
    seeds = {
        "deep-arrays.xml": nested_xml(b"<array>", b"</array>", b"<string>/a.wav</string>", max_bytes),
        "deep-dicts.xml": nested_xml(b"<dict><key>Soundrake</key>", b"</dict>", b"<string>1.0</string>", max_bytes),
        "deep-arrays.bplist": nested_binary(max_bytes),
    }
    for name, data in seeds.items():
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
