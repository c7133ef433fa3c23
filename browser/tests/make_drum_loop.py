#!/usr/bin/env python3
"""Writes a drum loop: 16-bit stereo WAVE, BARS bars of 4/4 at BPM, exactly that long
(kick on 1 and 3, snare on 2 and 4, a closed hat on every eighth).

usage: make_drum_loop.py FILE BPM BARS [--rate 44100]
"""
import argparse
import math
import random
import struct
import wave


def main():
    p = argparse.ArgumentParser()
    p.add_argument("file")
    p.add_argument("bpm", type=float)
    p.add_argument("bars", type=int)
    p.add_argument("--rate", type=int, default=44100)
    a = p.parse_args()
    rate = a.rate
    frames = round(a.bars * 4 * 60.0 * rate / a.bpm)
    out = [0.0] * frames
    rng = random.Random(7)
    eighth = 30.0 / a.bpm * rate

    def add(at, length, voice):
        for i in range(min(length, frames - at)):
            out[at + i] += voice(i / rate)

    k = 0
    while k * eighth < frames:
        at = round(k * eighth)
        pos = k % 8
        if pos in (0, 4):
            add(at, rate // 4, lambda t: 0.6 * math.exp(-t * 18) * math.sin(2 * math.pi * (50 * t + 2 * (1 - math.exp(-t * 30)))))
        if pos in (2, 6):
            add(at, rate // 5, lambda t: 0.4 * math.exp(-t * 25) * (0.6 * rng.uniform(-1, 1) + 0.4 * math.sin(2 * math.pi * 190 * t)))
        add(at, rate // 25, lambda t: 0.15 * math.exp(-t * 120) * rng.uniform(-1, 1))
        k += 1
    with wave.open(a.file, "wb") as w:
        w.setnchannels(2)
        w.setsampwidth(2)
        w.setframerate(rate)
        data = bytearray()
        for v in out:
            s = max(-32768, min(32767, int(v * 32767)))
            data += struct.pack("<hh", s, s)
        w.writeframes(bytes(data))


if __name__ == "__main__":
    main()
