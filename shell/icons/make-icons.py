#!/usr/bin/env python3
"""Draws the tray icons: an idle transmitter and its inverted activity twin.

Run it to rebuild cm17a-idle.png and cm17a-active.png; the build uses the
committed files, so it needs no Python.
"""
import math
import struct
import zlib

SIZE = 32


def idle_pixel(x, y):
    cx, cy = x + 0.5, y + 0.5
    # A rounded dark-blue tile.
    corner = 6
    dx = max(corner - cx, 0, cx - (SIZE - corner))
    dy = max(corner - cy, 0, cy - (SIZE - corner))
    if math.hypot(dx, dy) > corner:
        return (0, 0, 0, 0)
    colour = (31, 58, 95, 255)
    # The transmitter: a white box at the bottom with an antenna.
    if 8 <= cx <= 24 and 19 <= cy <= 27:
        colour = (240, 240, 240, 255)
        if 11 <= cx <= 13 and 22 <= cy <= 24:
            colour = (220, 40, 40, 255)  # its lamp
    if 15 <= cx <= 17 and 11 <= cy <= 19:
        colour = (240, 240, 240, 255)
    # Radio waves: two arcs above the antenna.
    r = math.hypot(cx - 16, cy - 11)
    if cy < 10 and (4.5 <= r <= 6 or 8.5 <= r <= 10):
        colour = (250, 200, 40, 255)
    return colour


def inverted(pixel):
    r, g, b, a = pixel
    return (255 - r, 255 - g, 255 - b, a) if a else pixel


def write_png(path, pixel):
    rows = b"".join(
        b"\x00" + b"".join(struct.pack("4B", *pixel(x, y)) for x in range(SIZE))
        for y in range(SIZE)
    )

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

    header = struct.pack(">IIBBBBB", SIZE, SIZE, 8, 6, 0, 0, 0)
    with open(path, "wb") as file:
        file.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) +
                   chunk(b"IDAT", zlib.compress(rows, 9)) + chunk(b"IEND", b""))


write_png("cm17a-idle.png", idle_pixel)
write_png("cm17a-active.png", lambda x, y: inverted(idle_pixel(x, y)))
