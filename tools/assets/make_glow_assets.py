#!/usr/bin/env python3
"""Draws the accent glows around tiles as nine-patch PNGs (qml/assets/glow_*.png and @2x), so a
glowing tile needs no shader effect: the effects module, once loaded, keeps about 7 MiB of private
memory for the rest of the run. The picture is one glowing corner of each kind, mirrored; QML
stretches its middle row and column along the tile's edges. Run again after changing a value here
or in TileGlow.qml."""
import math
import os

from make_splash_assets import OUT, png, rounded_rect_distance

ACCENT = (0x5C, 0x3B, 0xFF)

# name: (tile corner radius, glow radius, spread, alpha); the glow reaches `glow` units past the
# tile's edge, solid for `spread` of that and fading out over the rest.
KINDS = {
    "logo": (24 * 80 / 90, 26, 0.22, 0.5),  # the 80-unit logo tile of the sign-up page
    "plan": (18, 18, 0.1, 0.45),  # a chosen plan's card (Theme.radiusCard)
}


def border(radius, glow):
    """The nine-patch border, in units: the whole corner of the glow and a little more."""
    return math.ceil(radius + glow) + 2


def glow(name, radius, reach, spread, alpha, scale):
    b = border(radius, reach)
    size = (2 * b + 1) * scale
    # A tile of 2b + 1 units with the glow's corner: its edge lies `reach` units inside.
    half = b + 0.5 - reach
    sigma = (1 - spread) * reach / 2
    def pixel(x, y):
        cx = (x + 0.5) / scale - (b + 0.5)
        cy = (y + 0.5) / scale - (b + 0.5)
        d = rounded_rect_distance(cx, cy, half, radius)
        coverage = 0.5 * math.erfc((d - spread * reach) / (sigma * math.sqrt(2)))
        return (*ACCENT, round(255 * alpha * min(1.0, coverage)))
    suffix = "" if scale == 1 else "@%dx" % scale
    png(os.path.join(OUT, "glow_%s%s.png" % (name, suffix)), size, size, pixel)


if __name__ == "__main__":
    os.makedirs(OUT, exist_ok=True)
    for name, (radius, reach, spread, alpha) in KINDS.items():
        print(name, "border", border(radius, reach))
        for scale in (1, 2):
            glow(name, radius, reach, spread, alpha, scale)
