#!/usr/bin/env python3
"""Writes a music library file of the record format Mavlet edits: a header whose 32-bit word at
offset 8 is the file's length, then one track record per song followed by its data records
('hohm': header length, total length, data kind, the location's text length at 28 and the
location URL at 40 for kind 11). Usage: make_library.py OUT SONG_PATH..."""
import struct
import sys
from urllib.parse import quote


def record(kind, header_length):
    r = bytearray(header_length)
    r[0:4] = kind
    struct.pack_into('>I', r, 4, header_length)
    return bytes(r)


def hohm(kind, text):
    r = bytearray(40)
    r[0:4] = b'hohm'
    struct.pack_into('>IIII', r, 4, 24, 40 + len(text), kind, 0)
    struct.pack_into('>I', r, 28, len(text))
    return bytes(r) + text


def main():
    out, songs = sys.argv[1], sys.argv[2:]
    data = record(b'hdfm', 32) + record(b'hdsm', 96) + record(b'htlm', 92)
    for i, path in enumerate(songs):
        url = ('file://' + quote(path)).encode()
        data += record(b'htim', 156) + hohm(2, f'Song {i + 1}'.encode()) + hohm(11, url) + hohm(4, b'Artist')
    data += record(b'hdsm', 96)
    data = bytearray(data)
    struct.pack_into('>I', data, 8, len(data))
    with open(out, 'wb') as f:
        f.write(data)


if __name__ == '__main__':
    main()
