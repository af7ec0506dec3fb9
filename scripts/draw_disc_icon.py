#!/usr/bin/env python3
"""Draws Cantabox's icon, a compact disc seen from above, and writes it as app/icons/CD.ICO
(16, 24, 32, 48 and 64 pixel images, 32-bit with alpha). Run it again after changing the
drawing: python3 scripts/draw_disc_icon.py"""

import math
import os
import struct

SIZES = (16, 24, 32, 48, 64)
SAMPLES = 4  # per axis, for smooth edges


def mix(a, b, t):
    return tuple(a[i] + (b[i] - a[i]) * t for i in range(len(a)))


def disc_colour(x, y):
    """Colour (r, g, b, a in 0..1) of the point (x, y) of a disc of radius 1 at the origin."""
    r = math.hypot(x, y)
    if r > 1.0 or r < 0.14:
        return (0.0, 0.0, 0.0, 0.0)  # outside, and the centre hole
    if r < 0.20:
        return (0.36, 0.40, 0.44, 1.0)  # the hole's edge
    if r < 0.34:
        return (0.90, 0.92, 0.94, 1.0)  # the clear hub
    if r < 0.37:
        return (0.55, 0.60, 0.66, 1.0)  # the hub's ring
    if r > 0.95:
        return (0.36, 0.40, 0.44, 1.0)  # the rim
    silver = mix((0.96, 0.97, 0.98), (0.66, 0.71, 0.77), (r - 0.37) / 0.58)
    # A rainbow sheen along the diagonal, strongest across the middle of the tracks.
    angle = math.atan2(y, x)
    band = math.cos(2 * (angle - math.pi / 4)) ** 8
    hue = (r - 0.37) / 0.58
    rainbow = (
        0.5 + 0.5 * math.cos(2 * math.pi * (hue + 0.00)),
        0.5 + 0.5 * math.cos(2 * math.pi * (hue + 0.33)),
        0.5 + 0.5 * math.cos(2 * math.pi * (hue + 0.67)),
    )
    colour = mix(silver, rainbow, 0.55 * band)
    # Faint track rings.
    if abs(math.sin(r * 40)) < 0.08:
        colour = mix(colour, (1.0, 1.0, 1.0), 0.35)
    return colour + (1.0,)


def render(size):
    """Rows of (r, g, b, a) bytes, top row first."""
    rows = []
    for py in range(size):
        row = []
        for px in range(size):
            acc = [0.0, 0.0, 0.0, 0.0]
            for sy in range(SAMPLES):
                for sx in range(SAMPLES):
                    x = ((px + (sx + 0.5) / SAMPLES) / size) * 2 - 1
                    y = ((py + (sy + 0.5) / SAMPLES) / size) * 2 - 1
                    r, g, b, a = disc_colour(x * 1.02, y * 1.02)
                    acc[0] += r * a
                    acc[1] += g * a
                    acc[2] += b * a
                    acc[3] += a
            n = SAMPLES * SAMPLES
            alpha = acc[3] / n
            if alpha > 0:
                pixel = tuple(round(255 * acc[i] / acc[3]) for i in range(3)) + (round(255 * alpha),)
            else:
                pixel = (0, 0, 0, 0)
            row.append(pixel)
        rows.append(row)
    return rows


def bitmap(size):
    """One ICO image: a BITMAPINFOHEADER, bottom-up BGRA pixels and the AND mask."""
    rows = render(size)
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    pixels = bytearray()
    for row in reversed(rows):
        for r, g, b, a in row:
            pixels += bytes((b, g, r, a))
    stride = ((size + 31) // 32) * 4
    mask = bytearray()
    for row in reversed(rows):
        bits = bytearray(stride)
        for x, (_, _, _, a) in enumerate(row):
            if a == 0:
                bits[x // 8] |= 0x80 >> (x % 8)
        mask += bits
    return header + pixels + mask


def main():
    images = [bitmap(size) for size in SIZES]
    out = bytearray(struct.pack("<HHH", 0, 1, len(images)))
    offset = 6 + 16 * len(images)
    for size, image in zip(SIZES, images):
        out += struct.pack("<BBBBHHII", size % 256, size % 256, 0, 0, 1, 32, len(image), offset)
        offset += len(image)
    for image in images:
        out += image
    path = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "app", "icons", "CD.ICO")
    with open(path, "wb") as f:
        f.write(out)


if __name__ == "__main__":
    main()
