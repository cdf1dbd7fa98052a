#!/usr/bin/env python3
"""Writes a second set of heavy raster scenes into the folder given: the same kinds as the
built-in set of bench/raster_vs_peers.sh (glyph-heavy, fills, hairlines, dashes, nested clips)
plus images, made with other shapes, sizes and seeds, and used by no test."""
import math
import random
import sys

out = sys.argv[1]
rnd = random.Random(11)


def write(name, text):
    with open("%s/%s.scene" % (out, name), "w") as f:
        f.write(text)


# Glyph-heavy: 90 lines of small letter-like outlines with holes (even-odd), quadratic-looking
# curves, sizes from 5 to 9 points, a slight slant, two colours.
s = ["612 792 page\n"]
for line in range(90):
    y = 780 - line * 8.6
    x = 14.0
    size = 5 + (line % 5)
    s.append("%s rg\n" % ("0 0 0" if line % 3 else "0.1 0.1 0.45"))
    while x < 600:
        w = size * (0.45 + 0.35 * rnd.random())
        h = size * 0.72
        sl = 0.18 * h
        s.append("%.2f %.2f m %.2f %.2f %.2f %.2f %.2f %.2f c %.2f %.2f %.2f %.2f %.2f %.2f c "
                 "%.2f %.2f %.2f %.2f %.2f %.2f c h " % (
                     x, y, x + sl, y + h * 0.9, x + w * 0.4 + sl, y + h, x + w * 0.5 + sl, y + h,
                     x + w + sl, y + h * 0.8, x + w, y + h * 0.2, x + w * 0.6, y,
                     x + w * 0.3, y - 0.4, x + 0.1, y - 0.2, x, y))
        s.append("%.2f %.2f m %.2f %.2f l %.2f %.2f l %.2f %.2f l h f*\n" % (
            x + w * 0.3 + sl * 0.5, y + h * 0.3, x + w * 0.6 + sl * 0.5, y + h * 0.3,
            x + w * 0.6 + sl * 0.7, y + h * 0.65, x + w * 0.3 + sl * 0.7, y + h * 0.65))
        x += w + size * 0.12 + (size * 0.4 if rnd.random() < 0.16 else 0)
write("second_glyphs", "".join(s))

# Fills: 60 large overlapping shapes (rectangles, polygons, ellipses), a third of them
# translucent, on a full-page background.
s = ["612 792 page\n0.95 0.94 0.9 rg 0 0 612 792 re f\n"]
for i in range(60):
    s.append("%.3f %.3f %.3f rg %s\n" % (rnd.random(), rnd.random(), rnd.random(),
                                         "0.5 ca" if i % 3 == 0 else "1 ca"))
    cx, cy = rnd.uniform(0, 612), rnd.uniform(0, 792)
    r = rnd.uniform(80, 330)
    kind = i % 3
    if kind == 0:
        s.append("%.2f %.2f %.2f %.2f re f\n" % (cx - r, cy - r * 0.7, 2 * r, 1.4 * r))
    elif kind == 1:
        pts = [(cx + r * math.cos(a), cy + r * math.sin(a))
               for a in [k * 2 * math.pi / 7 + rnd.random() * 0.3 for k in range(7)]]
        s.append("%.2f %.2f m " % pts[0] + " ".join("%.2f %.2f l" % p for p in pts[1:])
                 + " h f*\n")
    else:
        k = 0.5523 * r
        s.append("%.2f %.2f m %.2f %.2f %.2f %.2f %.2f %.2f c %.2f %.2f %.2f %.2f %.2f %.2f c "
                 "%.2f %.2f %.2f %.2f %.2f %.2f c %.2f %.2f %.2f %.2f %.2f %.2f c h f\n" % (
                     cx + r, cy, cx + r, cy + k, cx + k, cy + r, cx, cy + r,
                     cx - k, cy + r, cx - r, cy + k, cx - r, cy,
                     cx - r, cy - k, cx - k, cy - r, cx, cy - r,
                     cx + k, cy - r, cx + r, cy - k, cx + r, cy))
write("second_fills", "".join(s))

# Hairlines: a fan of 1,200 thin lines from one corner and a grid of 0.05 pt lines.
s = ["612 792 page\n0.2 0.2 0.2 RG 0.08 w\n"]
for i in range(1200):
    a = i * (math.pi / 2) / 1200
    s.append("6 6 m %.2f %.2f l S\n" % (6 + 900 * math.cos(a), 6 + 900 * math.sin(a)))
s.append("0 0 0.6 RG 0.05 w\n")
for i in range(0, 612, 4):
    s.append("%d 0 m %d 792 l S\n" % (i, i))
for j in range(0, 792, 4):
    s.append("0 %d m 612 %d l S\n" % (j, j))
write("second_hairlines", "".join(s))

# Dashes: 30 concentric circles and 30 spirals of dashed strokes with round caps and joins.
s = ["612 792 page\n0.5 0 0 RG 1 J 1 j\n"]
for r in range(30):
    rad = 12 + r * 9.5
    k = 0.5523 * rad
    cx, cy = 306, 396
    s.append("%.1f w [%d %d] %d d " % (0.6 + (r % 4) * 0.5, 3 + r % 7, 2 + r % 3, r))
    s.append("%.2f %.2f m %.2f %.2f %.2f %.2f %.2f %.2f c %.2f %.2f %.2f %.2f %.2f %.2f c "
             "%.2f %.2f %.2f %.2f %.2f %.2f c %.2f %.2f %.2f %.2f %.2f %.2f c h S\n" % (
                 cx + rad, cy, cx + rad, cy + k, cx + k, cy + rad, cx, cy + rad,
                 cx - k, cy + rad, cx - rad, cy + k, cx - rad, cy,
                 cx - rad, cy - k, cx - k, cy - rad, cx, cy - rad,
                 cx + k, cy - rad, cx + rad, cy - k, cx + rad, cy))
s.append("0 0.3 0 RG 0.8 w [4 2 1 2] 0 d\n")
for sp in range(30):
    x0, y0 = 40 + (sp % 6) * 100, 60 + (sp // 6) * 150
    pts = ["%.2f %.2f m" % (x0, y0)]
    for t in range(1, 160):
        a = t * 0.25
        rr = t * 0.28
        pts.append("%.2f %.2f l" % (x0 + rr * math.cos(a), y0 + rr * math.sin(a)))
    s.append(" ".join(pts) + " S\n")
write("second_dashes", "".join(s))

# Nested clips: 80 nested clips (the raster stack holds 96 levels), even-odd rings with a
# small hole and rotated squares in turn, then fills and a stroke inside the innermost one.
s = ["% 80 nested clips\n432 432 page\nq\n"]
for i in range(80):
    r = 212 - i * 2.2
    if i % 2 == 0:
        k = 0.5523 * r
        c = 216
        ring = ""
        for rad in (r, 6.0):
            kk = 0.5523 * rad
            ring += ("%.2f %.2f m %.2f %.2f %.2f %.2f %.2f %.2f c %.2f %.2f %.2f %.2f %.2f %.2f c "
                     "%.2f %.2f %.2f %.2f %.2f %.2f c %.2f %.2f %.2f %.2f %.2f %.2f c h " % (
                         c + rad, c, c + rad, c + kk, c + kk, c + rad, c, c + rad,
                         c - kk, c + rad, c - rad, c + kk, c - rad, c,
                         c - rad, c - kk, c - kk, c - rad, c, c - rad,
                         c + kk, c - rad, c + rad, c - kk, c + rad, c))
        s.append(ring + "W* n\n")
    else:
        a = i * 0.05
        pts = [(216 + r * 1.1 * math.cos(a + q * math.pi / 2), 216 + r * 1.1 * math.sin(a + q * math.pi / 2))
               for q in range(4)]
        s.append("%.2f %.2f m " % pts[0] + " ".join("%.2f %.2f l" % p for p in pts[1:])
                 + " h W n\n")
s.append("0.2 0.5 0.8 rg 0 0 432 432 re f\n0.9 0.4 0.1 rg 100 100 232 232 re f\n"
         "0 0 0 RG 3 w 0 0 m 432 432 l S\nQ\n")
write("second_nested_clips", "".join(s))

# Images: a 400 x 300 photo-like picture drawn 24 times, enlarged, reduced, turned and
# flipped, and a gray picture enlarged over the whole page.
w, h = 400, 300
pix = bytearray()
for y in range(h):
    for x in range(w):
        pix += bytes(((x * 255) // w, (y * 255) // h,
                      int(128 + 127 * math.sin(x * 0.05) * math.cos(y * 0.07))))
with open("%s/second_photo.ppm" % out, "wb") as f:
    f.write(b"P6\n%d %d\n255\n" % (w, h) + bytes(pix))
gray = bytearray((((x // 8) ^ (y // 8)) & 1) * 200 + (x * 55) // 64 for y in range(64) for x in range(64))
with open("%s/second_gray.pgm" % out, "wb") as f:
    f.write(b"P5\n64 64\n255\n" + bytes(gray))
s = ["612 792 page\nq 612 0 0 792 0 0 cm (second_gray.pgm) image Q\n"]
for i in range(24):
    sc = rnd.uniform(40, 260)
    a = rnd.uniform(-0.6, 0.6) if i % 2 else 0
    flip = -1 if i % 5 == 0 else 1
    x, y = rnd.uniform(0, 450), rnd.uniform(0, 650)
    s.append("q %.3f %.3f %.3f %.3f %.2f %.2f cm (second_photo.ppm) image Q\n" % (
        sc * math.cos(a), sc * math.sin(a), -sc * 0.75 * math.sin(a) * flip,
        sc * 0.75 * math.cos(a) * flip, x, y))
write("second_images", "".join(s))
