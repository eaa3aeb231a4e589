#!/usr/bin/env python3
"""Draws the sample application's icon and writes aiquillsift.ico beside this script.

Pure Python, so the output is the same wherever it runs: a blue rounded square, a white
page with lines of text, two marked with red dots, and a yellow magnifying glass.
Small sizes are stored as 32-bit bitmaps with their mask, large ones as PNG.
"""
import math
import os
import struct
import zlib

BLUE = (37, 99, 235)
WHITE = (255, 255, 255)
GREY = (148, 163, 184)
RED = (220, 38, 38)
YELLOW = (250, 204, 21)
LENS = (219, 234, 254)

SIZES = [16, 24, 32, 48, 64, 256]
PNG_FROM = 64


def rounded_square(x, y, inset=0.04, radius=0.2):
    lo, hi = inset + radius, 1 - inset - radius
    dx = max(lo - x, 0, x - hi)
    dy = max(lo - y, 0, y - hi)
    return inset <= x <= 1 - inset and inset <= y <= 1 - inset and dx * dx + dy * dy <= radius * radius


def segment_distance(x, y, ax, ay, bx, by):
    vx, vy = bx - ax, by - ay
    t = max(0.0, min(1.0, ((x - ax) * vx + (y - ay) * vy) / (vx * vx + vy * vy)))
    return math.hypot(x - (ax + t * vx), y - (ay + t * vy))


def colour_at(x, y):
    """The top-most shape under (x, y) in unit coordinates, y downwards; None: clear."""
    glass = math.hypot(x - 0.66, y - 0.66)
    if segment_distance(x, y, 0.78, 0.78, 0.91, 0.91) <= 0.05:
        return YELLOW
    if 0.11 <= glass <= 0.17:
        return YELLOW
    if glass < 0.11:
        return LENS
    for cy in (0.40, 0.58):
        if math.hypot(x - 0.31, y - cy) <= 0.04:
            return RED
    if 0.22 <= x <= 0.72 and 0.14 <= y <= 0.86:
        for ly in (0.26, 0.40, 0.49, 0.58, 0.67):
            start = 0.38 if ly in (0.40, 0.58) else 0.28
            if start <= x <= 0.64 and abs(y - ly) <= 0.022:
                return GREY
        return WHITE
    if rounded_square(x, y):
        return BLUE
    return None


def render(size, samples=4):
    """Rows of (r, g, b, a), top row first, averaged over samples x samples points."""
    rows = []
    for py in range(size):
        row = []
        for px in range(size):
            r = g = b = a = 0
            for sy in range(samples):
                for sx in range(samples):
                    c = colour_at((px + (sx + 0.5) / samples) / size, (py + (sy + 0.5) / samples) / size)
                    if c:
                        r, g, b, a = r + c[0], g + c[1], b + c[2], a + 1
            n = samples * samples
            row.append((r // a, g // a, b // a, 255 * a // n) if a else (0, 0, 0, 0))
        rows.append(row)
    return rows


def png(size, rows):
    raw = b"".join(b"\0" + b"".join(bytes(p) for p in row) for row in rows)

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def bitmap(size, rows):
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    pixels = b"".join(bytes((p[2], p[1], p[0], p[3])) for row in reversed(rows) for p in row)
    stride = (size + 31) // 32 * 4
    mask = b""
    for row in reversed(rows):
        bits = bytearray(stride)
        for x, p in enumerate(row):
            if p[3] == 0:
                bits[x // 8] |= 0x80 >> (x % 8)
        mask += bytes(bits)
    return header + pixels + mask


def main():
    images = []
    for size in SIZES:
        rows = render(size)
        images.append((size, png(size, rows) if size >= PNG_FROM else bitmap(size, rows)))
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for size, data in images:
        out += struct.pack("<BBBBHHII", size % 256, size % 256, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    out += b"".join(data for _, data in images)
    with open(os.path.join(os.path.dirname(os.path.abspath(__file__)), "aiquillsift.ico"), "wb") as f:
        f.write(out)


if __name__ == "__main__":
    main()
