#!/usr/bin/python3
"""Writes pellucid.ico: the executable's icon group, drawn in code.

Five images (16, 32, 48, 64 and 128 pixels), each a 32-bit BGRA DIB with its
AND mask, as Windows expects inside .ico files. The picture is a clear glass
disc: a blue rim, a faint tinted body and a white highlight. It uses only
arithmetic and square roots, so every run on every machine writes the same
bytes; the .ico in the repository is this script's output.

Usage: make_icon.py [OUTPUT]   (default: pellucid.ico beside this script)
"""

import math
import os
import struct
import sys

SIZES = (16, 32, 48, 64, 128)
SUBSAMPLES = 4  # per axis, for anti-aliased edges

RIM = (0x1F, 0x5F, 0xB4)  # RGB
BODY = (0x6F, 0xB7, 0xF0)
HIGHLIGHT = (0xFF, 0xFF, 0xFF)


def _over(dst, src):
    """Porter-Duff 'source over' on straight (non-premultiplied) RGBA floats."""
    sr, sg, sb, sa = src
    dr, dg, db, da = dst
    out_a = sa + da * (1.0 - sa)
    if out_a == 0.0:
        return (0.0, 0.0, 0.0, 0.0)
    def mix(s, d):
        return (s * sa + d * da * (1.0 - sa)) / out_a
    return (mix(sr, dr), mix(sg, dg), mix(sb, db), out_a)


def _sample(x, y):
    """Colour of the picture at (x, y) in the unit square, as RGBA floats."""
    dx, dy = x - 0.5, y - 0.5
    r = math.sqrt(dx * dx + dy * dy)
    colour = (0.0, 0.0, 0.0, 0.0)
    outer, rim_width = 0.46, 0.07
    if r <= outer - rim_width:
        # Body: more opaque towards the rim, like light through thick glass.
        a = 0.35 + 0.35 * (r / (outer - rim_width))
        colour = _over(colour, BODY + (a,))
    elif r <= outer:
        colour = _over(colour, RIM + (1.0,))
    # Highlight: a small disc up and to the left.
    hx, hy = x - 0.36, y - 0.33
    hr = math.sqrt(hx * hx + hy * hy)
    if hr <= 0.11:
        colour = _over(colour, HIGHLIGHT + (0.85 * (1.0 - hr / 0.11),))
    return colour


def render(size):
    """Returns rows top to bottom of (r, g, b, a) bytes for a size x size image."""
    rows = []
    n = SUBSAMPLES
    for py in range(size):
        row = []
        for px in range(size):
            acc_r = acc_g = acc_b = acc_a = 0.0
            for sy in range(n):
                for sx in range(n):
                    x = (px + (sx + 0.5) / n) / size
                    y = (py + (sy + 0.5) / n) / size
                    r, g, b, a = _sample(x, y)
                    # Average premultiplied colour so edges don't darken.
                    acc_r += r * a
                    acc_g += g * a
                    acc_b += b * a
                    acc_a += a
            count = n * n
            a = acc_a / count
            if a == 0.0:
                row.append((0, 0, 0, 0))
                continue
            row.append((
                int(acc_r / acc_a + 0.5),
                int(acc_g / acc_a + 0.5),
                int(acc_b / acc_a + 0.5),
                int(a * 255.0 + 0.5),
            ))
        rows.append(row)
    return rows


def dib(size, rows):
    """A BITMAPINFOHEADER, the bottom-up BGRA pixels and the AND mask."""
    and_stride = ((size + 31) // 32) * 4
    xor_bytes = size * size * 4
    and_bytes = and_stride * size
    header = struct.pack(
        "<IiiHHIIiiII",
        40,             # biSize
        size,           # biWidth
        size * 2,       # biHeight: colour image plus mask
        1,              # biPlanes
        32,             # biBitCount
        0,              # biCompression: BI_RGB
        xor_bytes + and_bytes,
        0, 0, 0, 0)
    pixels = bytearray()
    mask = bytearray()
    for row in reversed(rows):
        bits = bytearray(and_stride)
        for px, (r, g, b, a) in enumerate(row):
            pixels += bytes((b, g, r, a))
            if a == 0:  # transparent where alpha is not honoured
                bits[px // 8] |= 0x80 >> (px % 8)
        mask += bits
    return header + bytes(pixels) + bytes(mask)


def ico():
    images = [dib(size, render(size)) for size in SIZES]
    out = struct.pack("<HHH", 0, 1, len(images))  # ICONDIR: type 1 = icon
    offset = 6 + 16 * len(images)
    for size, image in zip(SIZES, images):
        out += struct.pack(
            "<BBBBHHII",
            size % 256,  # 256 would be written as 0
            size % 256,
            0,           # colour count: 0 for true colour
            0,
            1,           # planes
            32,          # bits per pixel
            len(image),
            offset)
        offset += len(image)
    return out + b"".join(images)


def main(argv):
    if len(argv) > 2:
        sys.stderr.write(__doc__)
        return 2
    path = argv[1] if len(argv) == 2 else os.path.join(
        os.path.dirname(os.path.abspath(__file__)), "pellucid.ico")
    with open(path, "wb") as f:
        f.write(ico())
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
