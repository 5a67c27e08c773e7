#!/usr/bin/env python3
"""Draws the splash's glow and spinner arc as PNGs (qml/assets/), so the first frame needs no
shader effect or shape renderer. Run again after changing a size or colour here."""
import math
import os
import struct
import zlib

OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "qml", "assets")
SCALE = 2  # drawn at twice the size for high-density screens


def png(path, w, h, pixel):
    rows = bytearray()
    for y in range(h):
        rows.append(0)
        for x in range(w):
            rows.extend(pixel(x, y))
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n")
        f.write(chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 6, 0, 0, 0)))
        f.write(chunk(b"IDAT", zlib.compress(bytes(rows), 9)))
        f.write(chunk(b"IEND", b""))


def rounded_rect_distance(px, py, half, radius):
    """Signed distance from a point to a rounded square centred at 0 (negative inside)."""
    qx, qy = abs(px) - (half - radius), abs(py) - (half - radius)
    outside = math.hypot(max(qx, 0.0), max(qy, 0.0))
    return outside + min(max(qx, qy), 0.0) - radius


def glow():
    # The accent colour at half opacity around a 90-unit tile (radius 24), spread 4, blur 32.
    tile, radius, spread, blur = 90, 24, 4, 32
    margin = spread + blur
    size = (tile + 2 * margin) * SCALE
    sigma = blur / 2.0
    def pixel(x, y):
        cx = (x + 0.5) / SCALE - (tile / 2 + margin)
        cy = (y + 0.5) / SCALE - (tile / 2 + margin)
        d = rounded_rect_distance(cx, cy, tile / 2 + spread, radius + spread)
        coverage = 0.5 * math.erfc(d / (sigma * math.sqrt(2)))
        return (0x5C, 0x3B, 0xFF, round(255 * 0.5 * coverage))
    png(os.path.join(OUT, "splash_glow.png"), size, size, pixel)


def arc():
    # A 270-degree ring, stroke 2.5 in 24 units, round caps, in the accent colour.
    box, stroke = 24, 2.5
    size = box * SCALE
    r = (box - stroke) / 2
    ends = [(math.cos(a) * r, math.sin(a) * r) for a in (-math.pi / 2, math.pi)]
    def pixel(x, y):
        px = (x + 0.5) / SCALE - box / 2
        py = (y + 0.5) / SCALE - box / 2
        angle = math.atan2(py, px)  # screen coordinates: the arc runs clockwise from the top
        sweep = (angle + math.pi / 2) % (2 * math.pi)
        if sweep <= 1.5 * math.pi:
            d = abs(math.hypot(px, py) - r) - stroke / 2
        else:
            d = min(math.hypot(px - ex, py - ey) for ex, ey in ends) - stroke / 2
        alpha = min(1.0, max(0.0, 0.5 - d * SCALE))
        return (0x5C, 0x3B, 0xFF, round(255 * alpha))
    png(os.path.join(OUT, "spinner_arc.png"), size, size, pixel)


if __name__ == "__main__":
    os.makedirs(OUT, exist_ok=True)
    glow()
    arc()
