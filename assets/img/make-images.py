#!/usr/bin/env python3
"""Draws the window's three pictures (standard library only): favicon.ico, bg.png and
sun_moon.png. Run from anywhere; writes next to this script."""
import math
import os
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))


def png_bytes(width, height, pixels):
    """pixels: function (x, y) -> (r, g, b, a) with floats in 0..1, supersampled 4x."""
    rows = bytearray()
    for y in range(height):
        rows.append(0)
        for x in range(width):
            acc = [0.0, 0.0, 0.0, 0.0]
            for sy in range(2):
                for sx in range(2):
                    r, g, b, a = pixels(x + (sx + 0.5) / 2, y + (sy + 0.5) / 2)
                    acc[0] += r * a
                    acc[1] += g * a
                    acc[2] += b * a
                    acc[3] += a
            alpha = acc[3] / 4
            if acc[3] > 0:
                color = [acc[i] / acc[3] for i in range(3)]
            else:
                color = [0, 0, 0]
            rows += bytes(int(round(max(0, min(1, c)) * 255)) for c in color + [alpha])

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(bytes(rows), 9)) + chunk(b"IEND", b"")


def hex_color(text):
    return tuple(int(text[i:i + 2], 16) / 255 for i in (1, 3, 5))


GREEN = hex_color("#4CAF50")
DARK_GREEN = hex_color("#2E7D32")
WHITE = (1.0, 1.0, 1.0)


def icon_pixel(size):
    def pixel(x, y):
        cx = cy = size / 2
        r = math.hypot(x - cx, y - cy) / (size / 2)
        if r > 0.96:
            return (0, 0, 0, 0)
        # A white "T" on a green disc.
        u, v = (x - cx) / size, (y - cy) / size
        bar = -0.26 <= u <= 0.26 and -0.26 <= v <= -0.14
        stem = -0.065 <= u <= 0.065 and -0.26 <= v <= 0.3
        if bar or stem:
            return WHITE + (1.0,)
        shade = DARK_GREEN if r > 0.86 else GREEN
        return shade + (1.0,)
    return pixel


def background_pixel(width, height):
    def pixel(x, y):
        # Two faint rings on a transparent ground: the pane's own colour (light by day,
        # #2B2B2B at night) shows through, so its text stays readable in both themes.
        alpha = 0.0
        for cx, cy, radius in ((width * 0.78, height * 0.3, height * 0.22), (width * 0.25, height * 0.75, height * 0.16)):
            d = abs(math.hypot(x - cx, y - cy) - radius)
            if d < 3:
                alpha = max(alpha, 0.35 * (1 - d / 3))
        return GREEN + (alpha,)
    return pixel


def sun_moon_pixel(size):
    sun = hex_color("#FFB300")
    moon = hex_color("#3F51B5")

    def pixel(x, y):
        cx = cy = size / 2
        dx, dy = x - cx, y - cy
        r = math.hypot(dx, dy)
        if dx < 0:
            # Sun half: a disc and short rays.
            if r < size * 0.26:
                return sun + (1.0,)
            angle = math.atan2(dy, dx)
            ray = abs(math.sin(angle * 4)) < 0.22
            if ray and size * 0.32 < r < size * 0.46:
                return sun + (1.0,)
            return (0, 0, 0, 0)
        # Moon half: a crescent.
        if r < size * 0.34 and math.hypot(x - (cx + size * 0.16), y - (cy - size * 0.1)) > size * 0.26:
            return moon + (1.0,)
        return (0, 0, 0, 0)
    return pixel


def ico_bytes(images):
    """An .ico whose entries are PNG images (Windows Vista and later read them)."""
    header = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    entries = b""
    data = b""
    for size, png in images:
        entries += struct.pack("<BBBBHHII", size % 256, size % 256, 0, 0, 1, 32, len(png), offset + len(data))
        data += png
    return header + entries + data


def main():
    icons = [(size, png_bytes(size, size, icon_pixel(size))) for size in (16, 32, 48, 256)]
    with open(os.path.join(HERE, "favicon.ico"), "wb") as f:
        f.write(ico_bytes(icons))
    with open(os.path.join(HERE, "bg.png"), "wb") as f:
        f.write(png_bytes(480, 270, background_pixel(480, 270)))
    with open(os.path.join(HERE, "sun_moon.png"), "wb") as f:
        f.write(png_bytes(64, 64, sun_moon_pixel(64)))


if __name__ == "__main__":
    main()
