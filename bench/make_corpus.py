#!/usr/bin/env python3
"""Writes the deterministic benchmark corpus: a text-like file and a binary file.

usage: make_corpus.py OUTDIR [MEGABYTES]   (default 50: about 70% text, 30% binary)
The same arguments always give the same bytes.
"""
import os
import random
import struct
import sys


def text_part(rng, size):
    """Sentences over a Zipf-like vocabulary, with the line structure of help pages."""
    syllables = ["ka", "lo", "ve", "zu", "dor", "mi", "an", "sel", "tra", "os", "ne", "vi", "gal", "ur", "pe"]
    vocabulary = ["".join(rng.choice(syllables) for _ in range(rng.randint(1, 4))) for _ in range(6000)]
    weights = [1.0 / (rank + 1) for rank in range(len(vocabulary))]
    out, total = [], 0
    while total < size:
        words = rng.choices(vocabulary, weights, k=rng.randint(6, 18))
        words[0] = words[0].capitalize()
        line = " ".join(words) + rng.choice([".", ".", ",", "?", "!"]) + "\r\n"
        if rng.random() < 0.05:
            line = "<h2>" + line.strip() + "</h2>\r\n"
        out.append(line)
        total += len(line)
    return "".join(out).encode("ascii")[:size]


def binary_part(rng, size):
    """Records of little-endian numbers with slowly changing fields, plus stretches of noise."""
    out = bytearray()
    counter, level = 0, 1000
    while len(out) < size:
        if rng.random() < 0.1:
            out += rng.randbytes(rng.randint(64, 2048))
            continue
        for _ in range(rng.randint(16, 256)):
            counter += 1
            level += rng.randint(-3, 3)
            out += struct.pack("<IhHB", counter, level, rng.randint(0, 15), 0x94 if rng.random() < 0.02 else 0)
    return bytes(out[:size])


def main():
    outdir = sys.argv[1]
    megabytes = float(sys.argv[2]) if len(sys.argv) > 2 else 50
    total = int(megabytes * 1024 * 1024)
    rng = random.Random(20261215)
    os.makedirs(outdir, exist_ok=True)
    with open(os.path.join(outdir, "help-text.txt"), "wb") as f:
        f.write(text_part(rng, total * 7 // 10))
    with open(os.path.join(outdir, "help-data.bin"), "wb") as f:
        f.write(binary_part(rng, total - total * 7 // 10))


if __name__ == "__main__":
    main()
