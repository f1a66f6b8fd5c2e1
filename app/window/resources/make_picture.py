#!/usr/bin/env python3
"""Draws the main window's picture (197 x 197): a globe over a dusk sky with an arrow bringing
help down into a tray. Standard library only; run it to remake GetSource.png."""
import math
import struct
import sys
import zlib

SIZE = 197


def mix(a, b, t):
    return tuple(round(x + (y - x) * t) for x, y in zip(a, b))


def sky(x, y):
    return mix((36, 59, 112), (120, 180, 200), y / (SIZE - 1))


def globe(x, y, colour):
    cx, cy, r = 98.0, 80.0, 56.0
    dx, dy = x - cx, y - cy
    d = math.hypot(dx, dy)
    if d > r:
        return colour
    shade = 0.55 + 0.45 * max(0.0, 1 - math.hypot(dx + 20, dy + 20) / (1.6 * r))
    base = mix((20, 90, 60), (110, 200, 130), shade)
    lat = math.degrees(math.asin(max(-1.0, min(1.0, dy / r))))
    lon_span = math.sqrt(max(r * r - dy * dy, 1e-6))
    lon = math.degrees(math.asin(max(-1.0, min(1.0, dx / lon_span))))
    if abs(lat % 30 - 15) > 13.5 or abs(lon % 30 - 15) > 13.2 or d > r - 1.5:
        return mix(base, (235, 245, 235), 0.75)
    return base


def arrow(x, y, colour):
    shaft = 90 <= x <= 106 and 96 <= y <= 150
    head = 150 <= y <= 172 and abs(x - 98) <= (172 - y)
    tray = 176 <= y <= 184 and 50 <= x <= 146 or 160 <= y <= 184 and (50 <= x <= 56 or 140 <= x <= 146)
    if shaft or head:
        return (250, 196, 60)
    if tray:
        return (245, 245, 240)
    return colour


def pixel(x, y):
    return arrow(x, y, globe(x, y, sky(x, y)))


def png(width, height, rows):
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))
    raw = b"".join(b"\0" + bytes(v for p in row for v in p) for row in rows)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


if __name__ == "__main__":
    rows = [[pixel(x, y) for x in range(SIZE)] for y in range(SIZE)]
    out = sys.argv[1] if len(sys.argv) > 1 else "GetSource.png"
    with open(out, "wb") as f:
        f.write(png(SIZE, SIZE, rows))
