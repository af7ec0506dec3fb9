#!/usr/bin/env python3
"""Draws Cantabox's icon, a compact disc seen from above, and writes it as app/icons/CD.ICO
(16, 24, 32, 48 and 64 pixel images, 32-bit with alpha) for the windows, and for the desktop's
icon theme as PNG files (app/icons/hicolor/NxN/cantabox.png at the theme's usual sizes) and a
scalable SVG of the same drawing (app/icons/cantabox.svg). Run it again after changing the
drawing: python3 scripts/draw_disc_icon.py"""

import math
import os
import struct
import zlib

SIZES = (16, 24, 32, 48, 64)
THEME_SIZES = (16, 22, 24, 32, 48, 64, 128, 256)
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


def png(size):
    """A PNG file (8-bit RGBA, not interlaced) of the drawing at `size` pixels."""
    raw = bytearray()
    for row in render(size):
        raw.append(0)  # no filter
        for pixel in row:
            raw += bytes(pixel)

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(bytes(raw), 9))
            + chunk(b"IEND", b""))


def annulus(inner, outer, fill, extra=""):
    """An SVG ring between two radii (in units of the disc's radius) around the centre."""
    c, scale = 128, 128 / 1.02
    ro, ri = outer * scale, inner * scale
    d = (f"M{c - ro:.2f},{c}a{ro:.2f},{ro:.2f} 0 1,0 {2 * ro:.2f},0a{ro:.2f},{ro:.2f} 0 1,0 {-2 * ro:.2f},0z"
         f"M{c - ri:.2f},{c}a{ri:.2f},{ri:.2f} 0 1,0 {2 * ri:.2f},0a{ri:.2f},{ri:.2f} 0 1,0 {-2 * ri:.2f},0z")
    return f'  <path fill-rule="evenodd" fill="{fill}"{extra} d="{d}"/>\n'


def svg():
    """The same disc as render() draws, as shapes: rim, silver tracks with a rainbow sheen along
    the diagonal and faint track rings, the hub's ring, the clear hub and the hole's edge."""

    def hexcolour(rgb):
        return "#" + "".join(f"{round(255 * v):02x}" for v in rgb)

    scale = 128 / 1.02
    stops_silver = [(0.37, (0.96, 0.97, 0.98)), (0.95, (0.66, 0.71, 0.77))]
    rainbow = []
    for i in range(9):
        hue = i / 8
        rgb = tuple(0.5 + 0.5 * math.cos(2 * math.pi * (hue + o)) for o in (0.0, 0.33, 0.67))
        rainbow.append((0.37 + 0.58 * hue, rgb))
    out = ['<svg xmlns="http://www.w3.org/2000/svg" width="256" height="256" viewBox="0 0 256 256">\n',
           "  <title>Cantabox</title>\n  <defs>\n"]
    for name, stops in (("silver", stops_silver), ("rainbow", rainbow)):
        out.append(f'    <radialGradient id="{name}" gradientUnits="userSpaceOnUse" cx="128" cy="128" r="{scale:.2f}">\n')
        for at, rgb in stops:
            out.append(f'      <stop offset="{at:.3f}" stop-color="{hexcolour(rgb)}"/>\n')
        out.append("    </radialGradient>\n")
    # The sheen: four wedges about the diagonals.
    out.append('    <clipPath id="sheen">\n')
    for centre in (math.pi / 4, 3 * math.pi / 4, 5 * math.pi / 4, 7 * math.pi / 4):
        a0, a1 = centre - 0.3, centre + 0.3
        r = 130
        out.append(f'      <path d="M128,128L{128 + r * math.cos(a0):.2f},{128 + r * math.sin(a0):.2f}'
                   f'A{r},{r} 0 0,1 {128 + r * math.cos(a1):.2f},{128 + r * math.sin(a1):.2f}z"/>\n')
    out.append("    </clipPath>\n  </defs>\n")
    out.append(annulus(0.95, 1.0, "#5c6670"))
    out.append(annulus(0.37, 0.95, "url(#silver)"))
    out.append(annulus(0.37, 0.95, "url(#rainbow)", ' opacity="0.35" clip-path="url(#sheen)"'))
    k = 5
    while k * math.pi / 40 < 0.95:
        r = k * math.pi / 40
        if r > 0.37:
            out.append(f'  <circle cx="128" cy="128" r="{r * scale:.2f}" fill="none" stroke="#ffffff" '
                       f'stroke-opacity="0.35" stroke-width="1"/>\n')
        k += 1
    out.append(annulus(0.34, 0.37, "#8c99a8"))
    out.append(annulus(0.20, 0.34, "#e6ebf0"))
    out.append(annulus(0.14, 0.20, "#5c6670"))
    out.append("</svg>\n")
    return "".join(out)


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
    icons = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "app", "icons")
    for size in THEME_SIZES:
        folder = os.path.join(icons, "hicolor", f"{size}x{size}")
        os.makedirs(folder, exist_ok=True)
        with open(os.path.join(folder, "cantabox.png"), "wb") as f:
            f.write(png(size))
    with open(os.path.join(icons, "cantabox.svg"), "w") as f:
        f.write(svg())


if __name__ == "__main__":
    main()
