#!/usr/bin/env python3
"""Renders the program's icon, the same shapes as org.pellomir.Pellomir.svg,
to PNG files of the usual hicolor sizes, with nothing but the standard library."""
import math
import struct
import sys
import zlib

# The drawing on a 256 x 256 canvas, as in the SVG.
BACKGROUND = (0x1d, 0x3b, 0x5c)
GRID = (0x3f, 0x63, 0x8a)
TRACE = (0x5c, 0xe0, 0x8a)
CORNER = 40
GRID_LINES = [(40, 96, 216, 96), (40, 160, 216, 160), (96, 40, 96, 216), (160, 40, 160, 216)]
TRACE_POINTS = [(28, 128), (60, 128), (78, 64), (100, 192), (122, 84), (144, 160), (166, 112), (190, 128), (228, 128)]


def rounded_square_inside(x, y):
    cx = min(max(x, CORNER), 256 - CORNER)
    cy = min(max(y, CORNER), 256 - CORNER)
    return (x - cx) ** 2 + (y - cy) ** 2 <= CORNER ** 2 and 0 <= x <= 256 and 0 <= y <= 256


def segment_distance(px, py, ax, ay, bx, by):
    dx, dy = bx - ax, by - ay
    t = max(0.0, min(1.0, ((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy)))
    return math.hypot(px - ax - t * dx, py - ay - t * dy)


def colour_at(x, y):
    if not rounded_square_inside(x, y):
        return None
    segments = zip(TRACE_POINTS, TRACE_POINTS[1:])
    if any(segment_distance(x, y, *a, *b) <= 9 for a, b in segments):
        return TRACE
    if any(segment_distance(x, y, *line[:2], *line[2:]) <= 2 for line in GRID_LINES):
        return GRID
    return BACKGROUND


def render(size, samples=4):
    rows = []
    scale = 256 / size
    for j in range(size):
        row = bytearray([0])
        for i in range(size):
            r = g = b = a = 0
            for sj in range(samples):
                for si in range(samples):
                    colour = colour_at((i + (si + 0.5) / samples) * scale, (j + (sj + 0.5) / samples) * scale)
                    if colour:
                        r, g, b, a = r + colour[0], g + colour[1], b + colour[2], a + 1
            n = samples * samples
            row += bytes([r // a, g // a, b // a, round(255 * a / n)] if a else [0, 0, 0, 0])
        rows.append(bytes(row))
    return rows


def write_png(path, size, rows):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)
    with open(path, "wb") as out:
        out.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(b"".join(rows), 9))
                  + chunk(b"IEND", b""))


if __name__ == "__main__":
    folder = sys.argv[1] if len(sys.argv) > 1 else "."
    for size in (16, 24, 32, 48, 64, 128, 256):
        write_png(f"{folder}/{size}.png", size, render(size))
