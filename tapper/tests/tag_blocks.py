#!/usr/bin/python3
"""Prints a tagged audio file as blocks, one line each: "KIND NAME SHA256", and the tempo as
"tempo VALUE". Two versions of a file that differ only in their tempo print the same lines but
the tempo line. The chunks, frames, metadata blocks and atoms are parsed here, apart from the
program under test; the tags are also read with mutagen ("tag KEY SHA256" lines), the tempo
left out. Usage: tag_blocks.py FILE"""
import hashlib
import struct
import sys

import mutagen

TEMPO_KEYS = {"TBPM", "TBP", "BPM", "tmpo"}


def h(data):
    return hashlib.sha256(data).hexdigest()[:16]


def id3_frames(tag, out, where):
    major, flags = tag[3], tag[5]
    out.append(f"{where}id3-version {major}.{tag[4]} {flags:02x}")
    size = 10 + ((tag[6] << 21) | (tag[7] << 14) | (tag[8] << 7) | tag[9])
    at, head = 10, (6 if major == 2 else 10)
    while at + head <= min(size, len(tag)) and tag[at] != 0:
        fid = tag[at:at + (3 if major == 2 else 4)].decode("latin-1")
        if major == 2:
            n = int.from_bytes(tag[at + 3:at + 6], "big")
        elif major == 4:
            b = tag[at + 4:at + 8]
            n = (b[0] << 21) | (b[1] << 14) | (b[2] << 7) | b[3]
        else:
            n = int.from_bytes(tag[at + 4:at + 8], "big")
        frame = tag[at:at + head + n]
        if fid in TEMPO_KEYS:
            out.append(f"tempo {frame[head + 1:].decode('latin-1')}")
        else:
            out.append(f"{where}frame {fid} {h(frame)}")
        at += head + n


def chunks(d, out, little):
    fmt = "<I" if little else ">I"
    out.append(f"form {d[8:12].decode('latin-1')}")
    end = 8 + struct.unpack(fmt, d[4:8])[0]
    if end != len(d):
        out.append(f"form-size-mismatch {end} {len(d)}")
    at = 12
    while at + 8 <= min(end, len(d)):
        cid = d[at:at + 4].decode("latin-1")
        n = struct.unpack(fmt, d[at + 4:at + 8])[0]
        body = d[at + 8:at + 8 + n]
        if cid.upper() == "ID3 ":
            id3_frames(body, out, "chunk-")
        else:
            out.append(f"chunk {cid} {h(body)}")
        at += 8 + n + (n & 1)


def flac(d, out, start):
    if start:
        out.append(f"leading-id3 {h(d[:start])}")
    at = start + 4
    while True:
        t, last = d[at] & 0x7F, d[at] & 0x80
        n = int.from_bytes(d[at + 1:at + 4], "big")
        body = d[at + 4:at + 4 + n]
        if t == 4:
            vendor = struct.unpack("<I", body[:4])[0]
            out.append(f"vendor {h(body[4:4 + vendor])}")
            p = 4 + vendor
            count = struct.unpack("<I", body[p:p + 4])[0]
            p += 4
            for _ in range(count):
                m = struct.unpack("<I", body[p:p + 4])[0]
                field = body[p + 4:p + 4 + m]
                p += 4 + m
                key, _, value = field.partition(b"=")
                if key.upper() == b"BPM":
                    out.append(f"tempo {value.decode('latin-1')}")
                else:
                    out.append(f"field {h(key.upper() + b'=' + value)}")
        elif t != 1:
            out.append(f"block {t} {h(body)}")
        at += 4 + n
        if last:
            break
    out.append(f"audio {h(d[at:])}")


def id3_length(d):
    if len(d) >= 10 and d[:3] == b"ID3":
        return 10 + ((d[6] << 21) | (d[7] << 14) | (d[8] << 7) | d[9]) + (10 if d[3] == 4 and d[5] & 0x10 else 0)
    return 0


def main(path):
    with open(path, "rb") as f:
        d = f.read()
    out = []
    tag = id3_length(d)
    if d[tag:tag + 4] == b"fLaC":
        flac(d, out, tag)
    elif d[:4] == b"RIFF":
        chunks(d, out, True)
    elif d[:4] == b"FORM":
        chunks(d, out, False)
    elif tag or d[:4] == b"TTA1" or (len(d) > 1 and d[0] == 0xFF and d[1] & 0xE0 == 0xE0):
        if tag:
            id3_frames(d[:tag], out, "")
        out.append(f"audio {h(d[tag:])}")
    # What mutagen reads, for every kind it knows (Ogg and MPEG-4 are checked this way).
    try:
        m = mutagen.File(path)
    except Exception as e:  # noqa: BLE001 - an unreadable file is a finding, not a crash
        out.append(f"mutagen-error {type(e).__name__}")
        m = None
    if m is not None and m.tags is not None:
        for key in sorted(m.tags.keys()) if hasattr(m.tags, "keys") else []:
            if key in TEMPO_KEYS or key.upper() == "BPM":
                out.append(f"mutagen-tempo {m.tags[key]}")
                continue
            out.append(f"tag {key} {h(repr(m.tags[key]).encode())}")
    if m is not None and hasattr(m, "info"):
        out.append(f"length {getattr(m.info, 'length', 0):.3f}")
    for line in out:
        print(line)


if __name__ == "__main__":
    main(sys.argv[1])
