#!/usr/bin/env python3
"""Draws the app icon (packaging/icons: hicolor PNG sizes and the scalable SVG) and the tray
icons for each connection state on light and dark panels (qml/assets/tray-*.png). Run again
after changing a shape or colour here."""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from make_splash_assets import png  # noqa: E402  (one PNG writer for every drawn asset)

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
ICONS = os.path.join(ROOT, "packaging", "icons")
ASSETS = os.path.join(ROOT, "qml", "assets")

BRAND_TOP, BRAND_BOTTOM = (0x5C, 0x3B, 0xFF), (0x1C, 0x23, 0x63)
# A shield in a unit square: top edge, straight sides, then a point at the bottom.
SHIELD = [(0.50, 0.08), (0.86, 0.20), (0.86, 0.50), (0.78, 0.70), (0.50, 0.93), (0.22, 0.70), (0.14, 0.50), (0.14, 0.20)]
CHECK = [(0.33, 0.50), (0.45, 0.63), (0.68, 0.36), (0.73, 0.41), (0.45, 0.73), (0.28, 0.55)]


def inside(poly, x, y):
    hit = False
    for i in range(len(poly)):
        (x1, y1), (x2, y2) = poly[i], poly[i - 1]
        if (y1 > y) != (y2 > y) and x < (x2 - x1) * (y - y1) / (y2 - y1) + x1:
            hit = not hit
    return hit


def scaled(poly, s, cx=0.5, cy=0.5):
    return [(cx + (x - cx) * s, cy + (y - cy) * s) for x, y in poly]


def coverage(poly, x, y, size, n=4):
    """Share of a pixel inside the polygon, by n x n samples."""
    hits = sum(inside(poly, (x + (i + 0.5) / n) / size, (y + (j + 0.5) / n) / size) for i in range(n) for j in range(n))
    return hits / (n * n)


def over(dst, src, a):
    """src (rgb) over dst (rgba) with coverage a."""
    r, g, b, da = dst
    out_a = a + da * (1 - a)
    if out_a == 0:
        return (0, 0, 0, 0)
    mix = lambda s, d: (s * a + d * da * (1 - a)) / out_a
    return (mix(src[0], r), mix(src[1], g), mix(src[2], b), out_a)


def app_icon(size):
    radius = 0.22

    def pixel(x, y):
        u, v = (x + 0.5) / size, (y + 0.5) / size
        # Rounded square with the brand gradient.
        qx, qy = max(abs(u - 0.5) - (0.5 - radius), 0), max(abs(v - 0.5) - (0.5 - radius), 0)
        d = (qx * qx + qy * qy) ** 0.5 - radius
        a = min(max(-d * size + 0.5, 0.0), 1.0)
        t = v
        base = tuple(BRAND_TOP[i] * (1 - t) + BRAND_BOTTOM[i] * t for i in range(3))
        px = (base[0], base[1], base[2], a)
        px = over(px, (255, 255, 255), coverage(scaled(SHIELD, 0.72), x, y, size) * a)
        px = over(px, BRAND_TOP, coverage(scaled(CHECK, 0.72), x, y, size) * a)
        return bytes(int(round(c)) for c in px[:3]) + bytes([int(round(px[3] * 255))])

    return pixel


STATES = {
    "disconnected": (0x9A, 0x9E, 0xB0),
    "connecting": (0xF5, 0xA6, 0x23),
    "connected": (0x2E, 0xCC, 0x71),
}
PANELS = {"light": (0x20, 0x22, 0x30), "dark": (0xF2, 0xF3, 0xF7)}


def tray_icon(size, state, panel):
    fill, outline = STATES[state], PANELS[panel]
    outer, inner = scaled(SHIELD, 1.0), scaled(SHIELD, 0.80)

    def pixel(x, y):
        px = (0, 0, 0, 0)
        px = over(px, outline, coverage(outer, x, y, size))
        if state == "disconnected":
            # Hollow: the panel shows through.
            a = coverage(inner, x, y, size)
            r, g, b, da = px
            px = (r, g, b, da * (1 - a))
        else:
            px = over(px, fill, coverage(inner, x, y, size))
            if state == "connected":
                px = over(px, outline, coverage(scaled(CHECK, 0.8), x, y, size))
        return bytes(int(round(c)) for c in px[:3]) + bytes([int(round(px[3] * 255))])

    return pixel


SVG = """<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 256 256">
  <defs><linearGradient id="g" x1="0" y1="0" x2="0" y2="1">
    <stop offset="0" stop-color="#5C3BFF"/><stop offset="1" stop-color="#1C2363"/></linearGradient></defs>
  <rect width="256" height="256" rx="56" fill="url(#g)"/>
  <polygon fill="#FFFFFF" points="{shield}"/>
  <polygon fill="#5C3BFF" points="{check}"/>
</svg>
"""


def svg_points(poly):
    return " ".join(f"{x * 256:.1f},{y * 256:.1f}" for x, y in scaled(poly, 0.72))


def main():
    for size in (16, 24, 32, 48, 64, 128, 256, 512):
        png(os.path.join(ICONS, f"tarvolix-vpn-{size}.png"), size, size, app_icon(size))
    with open(os.path.join(ICONS, "tarvolix-vpn.svg"), "w") as f:
        f.write(SVG.format(shield=svg_points(SHIELD), check=svg_points(CHECK)))
    for state in STATES:
        for panel in PANELS:
            png(os.path.join(ASSETS, f"tray-{state}-{panel}.png"), 44, 44, tray_icon(44, state, panel))


if __name__ == "__main__":
    main()
