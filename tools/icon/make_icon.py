#!/usr/bin/env python3
"""Draws the Morrowtide application icon: a 256 x 256 RGBA PNG.

A rounded square of morning sky over two bands of tide water, a rising sun, and a white time
series line drawn across the sky. Every pixel is sampled 4 x 4 times for smooth edges. Only
the standard library is used, so the icon can be redrawn anywhere:

    python3 tools/icon/make_icon.py assets/morrowtide-icon.png
"""
import math
import struct
import sys
import zlib

SIZE = 256
SAMPLES = 4

SKY_TOP = (56, 189, 248)
SKY_BOTTOM = (3, 105, 161)
SUN = (251, 191, 36)
FAR_WATER = (14, 116, 144)
NEAR_WATER = (12, 74, 110)
LINE = (255, 255, 255)

# The series: a plotted line with the rise and fall of a tide over a day.
SERIES = [(38, 150), (62, 128), (84, 140), (108, 104), (128, 118), (150, 82), (172, 98),
          (196, 66), (218, 76)]
LINE_HALF_WIDTH = 6.0


def inside_rounded_square(x, y):
    margin, radius = 8.0, 52.0
    lo, hi = margin + radius, SIZE - margin - radius
    cx = min(max(x, lo), hi)
    cy = min(max(y, lo), hi)
    if x < margin or x > SIZE - margin or y < margin or y > SIZE - margin:
        return False
    return (x - cx) ** 2 + (y - cy) ** 2 <= radius ** 2


def segment_distance(px, py, ax, ay, bx, by):
    dx, dy = bx - ax, by - ay
    t = max(0.0, min(1.0, ((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy)))
    return math.hypot(px - (ax + t * dx), py - (ay + t * dy))


def on_line(x, y):
    for (ax, ay), (bx, by) in zip(SERIES, SERIES[1:]):
        if segment_distance(x, y, ax, ay, bx, by) <= LINE_HALF_WIDTH:
            return True
    return False


def far_wave(x):
    return 178 + 7 * math.sin(x / 19.0 + 0.8)


def near_wave(x):
    return 200 + 8 * math.sin(x / 23.0 + 2.6)


def mix(a, b, t):
    return tuple(a[i] + (b[i] - a[i]) * t for i in range(3))


def sample(x, y):
    """Colour of one sample point, or None outside the icon."""
    if not inside_rounded_square(x, y):
        return None
    if y >= near_wave(x):
        return NEAR_WATER
    if y >= far_wave(x):
        return FAR_WATER
    if on_line(x, y):
        return LINE
    if (x - 176) ** 2 + (y - 150) ** 2 <= 34 ** 2:
        return SUN
    return mix(SKY_TOP, SKY_BOTTOM, y / SIZE)


def pixel(px, py):
    total = [0.0, 0.0, 0.0]
    covered = 0
    for sy in range(SAMPLES):
        for sx in range(SAMPLES):
            colour = sample(px + (sx + 0.5) / SAMPLES, py + (sy + 0.5) / SAMPLES)
            if colour is None:
                continue
            covered += 1
            for i in range(3):
                total[i] += colour[i]
    if covered == 0:
        return (0, 0, 0, 0)
    rgb = tuple(round(total[i] / covered) for i in range(3))
    return rgb + (round(255 * covered / SAMPLES ** 2),)


def png_chunk(kind, data):
    return (struct.pack(">I", len(data)) + kind + data +
            struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))


def encode_png(rows):
    raw = b"".join(b"\x00" + bytes(v for p in row for v in p) for row in rows)
    header = struct.pack(">IIBBBBB", SIZE, SIZE, 8, 6, 0, 0, 0)  # 8-bit RGBA, no interlace
    physical = struct.pack(">IIB", 2835, 2835, 1)  # 72 dots per inch
    return (b"\x89PNG\r\n\x1a\n" + png_chunk(b"IHDR", header) + png_chunk(b"pHYs", physical) +
            png_chunk(b"IDAT", zlib.compress(raw, 9)) + png_chunk(b"IEND", b""))


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: make_icon.py OUTPUT.png")
    rows = [[pixel(x, y) for x in range(SIZE)] for y in range(SIZE)]
    with open(sys.argv[1], "wb") as out:
        out.write(encode_png(rows))


if __name__ == "__main__":
    main()
