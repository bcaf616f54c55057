#!/usr/bin/env python3
"""Draws the launcher's background picture: an evening motorway under a warm sky.

Usage: draw_background.py OUT.png

Everything is computed here (no picture goes in), so the build can make it on any machine with
python3. 2200 x 1440 pixels, RGB, written as a plain PNG with zlib.
"""
import math
import struct
import sys
import zlib

WIDTH, HEIGHT = 2200, 1440
HORIZON = 860
VANISH_X = 1240
SUN_X, SUN_Y, SUN_R = 1520, 820, 70


def lerp(a, b, t):
    return a + (b - a) * t


def mix(c1, c2, t):
    t = max(0.0, min(1.0, t))
    return (lerp(c1[0], c2[0], t), lerp(c1[1], c2[1], t), lerp(c1[2], c2[2], t))


SKY_TOP = (12, 20, 38)
SKY_MID = (52, 56, 92)
SKY_LOW = (236, 142, 60)
HILL_FAR = (58, 52, 82)
HILL_NEAR = (30, 30, 52)
GROUND = (18, 20, 30)
ROAD = (40, 42, 52)
LINE = (245, 200, 120)


def hill(x, base, amplitude, phase):
    return base - amplitude * (0.55 * math.sin(x / 310.0 + phase) + 0.3 * math.sin(x / 127.0 + 2 * phase) +
                               0.15 * math.sin(x / 53.0 + 3 * phase))


FAR = [hill(x, HORIZON - 10, 60, 0.7) for x in range(WIDTH)]
NEAR = [hill(x, HORIZON + 10, 38, 2.1) for x in range(WIDTH)]


def sky(x, y):
    t = y / HORIZON
    c = mix(SKY_TOP, SKY_MID, t / 0.55) if t < 0.55 else mix(SKY_MID, SKY_LOW, (t - 0.55) / 0.45)
    d = math.hypot(x - SUN_X, y - SUN_Y)
    if d < SUN_R:
        return mix(c, (255, 226, 160), 0.95)
    glow = math.exp(-(d - SUN_R) / 260.0) * 0.55
    return mix(c, (255, 190, 110), glow)


def ground(x, y):
    depth = (y - HORIZON) / (HEIGHT - HORIZON)  # 0 at the horizon, 1 at the bottom
    c = mix((60, 44, 52), GROUND, depth ** 0.5)
    half = 18 + depth * 900  # half width of the road at this row
    off = x - VANISH_X
    if abs(off) < half:
        c = mix(ROAD, (70, 60, 66), 1 - depth)
        # edge lines
        if half - abs(off) < 3 + depth * 16:
            c = mix(c, LINE, 0.85)
        # dashed centre line, dashes shrinking toward the horizon
        if abs(off) < 1 + depth * 10 and math.sin(1.0 / (depth + 0.03) * 9.0) > 0.1:
            c = mix(c, LINE, 0.9)
    return c


def pixel(x, y):
    if y < FAR[x] and y < NEAR[x]:
        return sky(x, y)
    if y < NEAR[x] and y < HORIZON:
        return mix(HILL_FAR, sky(x, y), 0.25)
    if y < HORIZON:
        return HILL_NEAR
    return ground(x, y)


def main():
    rows = bytearray()
    for y in range(HEIGHT):
        rows.append(0)  # filter: none
        for x in range(WIDTH):
            r, g, b = pixel(x, y)
            rows += bytes((int(r), int(g), int(b)))

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    png = b"\x89PNG\r\n\x1a\n"
    png += chunk(b"IHDR", struct.pack(">IIBBBBB", WIDTH, HEIGHT, 8, 2, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(bytes(rows), 6))
    png += chunk(b"IEND", b"")
    with open(sys.argv[1], "wb") as out:
        out.write(png)


if __name__ == "__main__":
    main()
