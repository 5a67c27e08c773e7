#!/usr/bin/env python3
"""Draws the accent glows around tiles as PNGs (qml/assets/glow_*.png and @2x), so a glowing tile
needs no shader effect: the effects module, once loaded, keeps about 7 MiB of private memory for
the rest of the run. The logo tile's size is fixed: its picture is the whole glow. A plan's card
can be any size: its picture is a nine-patch, QML stretches its middle row and column along the
edges. Run again after changing a value here or in TileGlow.qml."""
import math
import os

from make_splash_assets import OUT, png, rounded_rect_distance

ACCENT = (0x5C, 0x3B, 0xFF)

# name: (tile corner radius, glow radius, spread, alpha, tile size or None for a nine-patch); the
# glow reaches `glow` units past the tile's edge, solid for `spread` of that and fading out over
# the rest.
KINDS = {
    "logo": (24 * 80 / 90, 26, 0.22, 0.5, 80),  # the 80-unit logo tile, whole
    "plan": (18, 18, 0.1, 0.45, None),  # a chosen plan's card (Theme.radiusCard), any size
}


def border(radius, glow):
    """The nine-patch border, in units: the whole corner of the glow and a little more."""
    return math.ceil(radius + glow) + 2


def glow(name, radius, reach, spread, alpha, scale, tile=None):
    """With `tile`, the whole glow around a tile of that size; else a nine-patch of its corner."""
    side = tile + 2 * reach if tile else 2 * border(radius, reach) + 1  # in units
    size = round(side * scale)
    half = side / 2 - reach  # the tile's: its edge lies `reach` units inside the picture's
    sigma = (1 - spread) * reach / 2
    def pixel(x, y):
        cx = (x + 0.5) / scale - side / 2
        cy = (y + 0.5) / scale - side / 2
        d = rounded_rect_distance(cx, cy, half, radius)
        coverage = 0.5 * math.erfc((d - spread * reach) / (sigma * math.sqrt(2)))
        return (*ACCENT, round(255 * alpha * min(1.0, coverage)))
    suffix = "" if scale == 1 else "@%dx" % scale
    png(os.path.join(OUT, "glow_%s%s.png" % (name, suffix)), size, size, pixel)


if __name__ == "__main__":
    os.makedirs(OUT, exist_ok=True)
    for name, (radius, reach, spread, alpha, tile) in KINDS.items():
        for scale in (1, 2):
            glow(name, radius, reach, spread, alpha, scale, tile)
