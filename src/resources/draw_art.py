#!/usr/bin/env python3
"""Draws the application icon (kestrin.ico) and the pointing-hand cursor
(hand.cur) beside this script.

Standard library only, so anyone can redraw them; both outputs are committed
and the build never runs this. Run it again after changing the artwork:

    python3 src/resources/draw_art.py
"""

import math
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))

# Sizes and colour depths of the icon group, in this order.
ICON_IMAGES = [(32, 8), (24, 8), (16, 8), (64, 32), (48, 32), (32, 32), (24, 32), (16, 32)]

TOP = (0x2F, 0x80, 0xE6)  # tile gradient, top
BOTTOM = (0x12, 0x4A, 0xA8)  # tile gradient, bottom
EDGE = (0x0A, 0x2C, 0x6A)  # tile outline
MARK = (0xFF, 0xFF, 0xFF)  # the power mark
SAMPLES = 4  # per axis, for anti-aliasing


def lerp(a, b, t):
    return tuple(x + (y - x) * t for x, y in zip(a, b))


def rounded_square_distance(x, y, size, inset, radius):
    """Signed distance in pixels from the edge of a rounded square (negative inside)."""
    half = size / 2 - inset
    qx = abs(x - size / 2) - (half - radius)
    qy = abs(y - size / 2) - (half - radius)
    outside = math.hypot(max(qx, 0), max(qy, 0))
    return outside + min(max(qx, qy), 0) - radius


def power_mark_distance(x, y, size):
    """Signed distance in pixels from the power mark: an open ring and a bar."""
    stroke = max(2.0, round(size * 0.11))
    cx, cy = size / 2, size * 0.54
    ring_radius = size * 0.26
    dx, dy = x - cx, y - cy
    # The ring leaves a gap of 45 degrees either side of straight up.
    angle = math.degrees(math.atan2(dx, -dy))
    if abs(angle) > 45:
        ring = abs(math.hypot(dx, dy) - ring_radius) - stroke / 2
    else:
        ends = [(cx + s * ring_radius * math.sin(math.radians(45)),
                 cy - ring_radius * math.cos(math.radians(45))) for s in (-1, 1)]
        ring = min(math.hypot(x - ex, y - ey) for ex, ey in ends) - stroke / 2
    top, bottom = size * 0.17, size * 0.52
    by = min(max(y, top), bottom)
    bar = math.hypot(x - cx, y - by) - stroke / 2
    return min(ring, bar)


def icon_sample(x, y, size):
    """Colour and coverage of one sample point."""
    tile = rounded_square_distance(x, y, size, inset=size / 32, radius=size * 0.2)
    if tile > 0:
        return None
    colour = lerp(TOP, BOTTOM, y / size)
    if tile > -1.0:  # a one-pixel outline at every size
        colour = EDGE
    if power_mark_distance(x, y, size) <= 0:
        colour = MARK
    return colour


def render_icon(size):
    """Rows top to bottom of (r, g, b, a) with 0..255 channels."""
    rows = []
    n = SAMPLES * SAMPLES
    for py in range(size):
        row = []
        for px in range(size):
            total = [0.0, 0.0, 0.0]
            covered = 0
            for sy in range(SAMPLES):
                for sx in range(SAMPLES):
                    c = icon_sample(px + (sx + 0.5) / SAMPLES, py + (sy + 0.5) / SAMPLES, size)
                    if c is not None:
                        covered += 1
                        for i in range(3):
                            total[i] += c[i]
            if covered == 0:
                row.append((0, 0, 0, 0))
            else:
                r, g, b = (round(t / covered) for t in total)
                row.append((r, g, b, round(255 * covered / n)))
        rows.append(row)
    return rows


def padded(data):
    return data + b"\0" * (-len(data) % 4)


def mask_rows(rows, transparent):
    """The 1-bit AND mask, bottom-up, each row padded to 4 bytes."""
    out = b""
    for row in reversed(rows):
        bits = bytearray((len(row) + 7) // 8)
        for x, pixel in enumerate(row):
            if transparent(pixel):
                bits[x // 8] |= 0x80 >> (x % 8)
        out += padded(bytes(bits))
    return out


def bitmap_header(width, height, bits, colours=0):
    # The height counts the colour bitmap and the mask together.
    return struct.pack("<IiiHHIIiiII", 40, width, height * 2, 1, bits, 0, 0, 0, 0, colours, 0)


def icon_image_32(rows):
    size = len(rows)
    xor = b""
    for row in reversed(rows):
        xor += b"".join(struct.pack("BBBB", b, g, r, a) for r, g, b, a in row)
    return bitmap_header(size, size, 32) + xor + mask_rows(rows, lambda p: p[3] == 0)


def icon_image_8(rows):
    size = len(rows)
    opaque = lambda p: p[3] >= 128
    palette = sorted({p[:3] for row in rows for p in row if opaque(p)} | {(0, 0, 0)})
    step = 1
    while len(palette) > 256:  # coarser colours until they fit
        step *= 2
        palette = sorted({tuple(min(255, c // step * step) for c in p[:3])
                          for row in rows for p in row if opaque(p)} | {(0, 0, 0)})
    index = {c: i for i, c in enumerate(palette)}
    xor = b""
    for row in reversed(rows):
        line = bytes(index[tuple(min(255, c // step * step) for c in p[:3])] if opaque(p)
                     else index[(0, 0, 0)] for p in row)
        xor += padded(line)
    table = b"".join(struct.pack("BBBB", b, g, r, 0) for r, g, b in palette)
    table += b"\0" * (4 * (256 - len(palette)))
    return (bitmap_header(size, size, 8, 256) + table + xor +
            mask_rows(rows, lambda p: not opaque(p)))


def write_icon(path):
    images = []
    for size, bits in ICON_IMAGES:
        rows = render_icon(size)
        images.append((size, bits, icon_image_32(rows) if bits == 32 else icon_image_8(rows)))
    offset = 6 + 16 * len(images)
    head = struct.pack("<HHH", 0, 1, len(images))
    body = b""
    for size, bits, data in images:
        head += struct.pack("<BBBBHHII", size % 256, size % 256, 0, 0, 1, bits, len(data),
                            offset + len(body))
        body += data
    with open(path, "wb") as f:
        f.write(head + body)


# The pointing hand: B black, W white, anything else transparent. The
# fingertip's top left pixel is the hot spot.
HAND = [
    ".....BB",
    "....BWWB",
    "....BWWB",
    "....BWWB",
    "....BWWB",
    "....BWWBBB",
    "....BWWBWWBBB",
    "....BWWBWWBWWBBB",
    "....BWWBWWBWWBWWB",
    ".BB.BWWBWWBWWBWWB",
    "BWWBBWWWWWWWWWWWB",
    "BWWWBWWWWWWWWWWWB",
    ".BWWWWWWWWWWWWWWB",
    ".BWWWWWWWWWWWWWWB",
    "..BWWWWWWWWWWWWWB",
    "..BWWWWWWWWWWWWB",
    "...BWWWWWWWWWWWB",
    "...BWWWWWWWWWWWB",
    "....BWWWWWWWWWB",
    "....BWWWWWWWWWB",
    "....BBBBBBBBBBB",
]
HOT_SPOT = (5, 0)


def write_cursor(path):
    size = 32
    rows = [(line + "." * size)[:size] for line in HAND] + ["." * size] * (size - len(HAND))
    xor = b""
    for row in reversed(rows):
        bits = bytearray(size // 8)
        for x, c in enumerate(row):
            if c == "W":
                bits[x // 8] |= 0x80 >> x % 8
        xor += bytes(bits)
    mask = mask_rows([[c for c in row] for row in rows], lambda c: c not in "BW")
    palette = struct.pack("BBBBBBBB", 0, 0, 0, 0, 255, 255, 255, 0)
    data = bitmap_header(size, size, 1, 2) + palette + xor + mask
    # In a cursor directory the planes and bit-count fields hold the hot spot.
    head = struct.pack("<HHH", 0, 2, 1)
    head += struct.pack("<BBBBHHII", size, size, 2, 0, HOT_SPOT[0], HOT_SPOT[1], len(data), 22)
    with open(path, "wb") as f:
        f.write(head + data)


if __name__ == "__main__":
    write_icon(os.path.join(HERE, "kestrin.ico"))
    write_cursor(os.path.join(HERE, "hand.cur"))
