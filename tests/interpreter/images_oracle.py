#!/usr/bin/python3
"""Compares `scrivet-probe images` with `pdfimages -list` and `pdfimages -png`, page by page.

Usage: images_oracle.py PROBE WORKDIR FILE...
Looks at up to MAX_PAGES pages of each file that draw images, leaving out pages with
annotations, soft masks (an ExtGState /SMask or an smask row) or Type 3 fonts, and prints
"FILE PAGE exact" or "FILE PAGE differ: REASON" for the listing, then one line per image
whose pixels were compared: "FILE PAGE NUM pixels equal|close|off: DETAIL".

Listing: the same rows in the same order, with the same type, size, colour (icc named by
its component count), components, bits (not for JPX) and object (image and stencil rows).
Pixels: 8-bit gray and RGB images stored without a lossy filter must be equal ("equal",
else "off"); any other image may have at most 1 % of its samples off by more than 2
("close", else "off"); masks are compared in both polarities.
"""
import glob
import hashlib
import os
import shutil
import subprocess
import sys

import pikepdf
from PIL import Image

MAX_PAGES = 4
# Images whose pixels are known to differ from pdfimages': (file name, page, image number)
# -> why. They are reported as "known" and not counted as off. Entries marked "open" are
# not settled yet: which side is right still has to be found out.
KNOWN = {
    # The three JBIG2 images decode exactly as jbig2dec decodes them; pdfimages differs.
    ("bitmap-halftone-skip-grid-template1.pdf", 1, 0): "JBIG2 halftone: pdfimages differs",
    ("bitmap-symbol-symhuffuncompressed-texthuff.pdf", 1, 0): "JBIG2 symbols: pdfimages differs",
    ("jbig2_file_header.pdf", 1, 0): "JBIG2 file header: pdfimages cannot read the stream",
    ("Inline_Image_Abbreviations__InlineAbbreviations.pdf", 1, 3):
        "open: inline image giving both /F and /Filter",
    ("Inline_Image_Abbreviations__InlineAbbreviations.pdf", 1, 4):
        "open: inline image giving both /CS and /ColorSpace",
    ("issue6099.pdf", 1, 0): "CalRGB: pdfimages converts through the calibration",
    ("PDF_A-1b__6.2_Graphics__6.2.3.3_Uncalibrated_color_space__veraPDF_test_suite_"
     "6-2-3-3-t03-pass-f.pdf", 1, 0): "ICC: pdfimages converts through the profile",
    ("png-filters.pdf", 1, 0): "pdfimages writes 16-bit RGB with wrong channels",
    ("png-filters-1-column.pdf", 2, 0): "data shorter than the image: pdfimages pads white",
    ("png-filters-1-column.pdf", 3, 0): "data shorter than the image: pdfimages pads white",
    ("png-filters-1-column.pdf", 4, 0): "data shorter than the image: pdfimages pads white",
    ("png-filters-1-column.pdf", 5, 0): "data shorter than the image: pdfimages pads white",
    ("png-filters-1-column.pdf", 6, 0): "data shorter than the image: pdfimages pads white",
}
ICC = {1: "gray", 3: "rgb", 4: "cmyk"}


def rows_of(text):
    rows = []
    for line in text.splitlines()[2:]:
        f = line.split()
        if len(f) < 11:
            continue
        rows.append({"page": int(f[0]), "num": int(f[1]), "type": f[2], "w": f[3], "h": f[4],
                     "color": f[5], "comp": f[6], "bpc": f[7], "enc": f[8], "object": f[10]})
    return rows


def has_type3_or_smask(resources, depth=0, seen=None):
    """Type 3 fonts or soft-mask graphics states in the resources or their forms."""
    if seen is None:
        seen = set()
    if depth > 8 or not isinstance(resources, pikepdf.Dictionary):
        return False
    fonts = resources.get("/Font")
    if isinstance(fonts, pikepdf.Dictionary):
        for _, font in fonts.items():
            if isinstance(font, pikepdf.Dictionary) and font.get("/Subtype") == "/Type3":
                return True
    states = resources.get("/ExtGState")
    if isinstance(states, pikepdf.Dictionary):
        for _, gs in states.items():
            if isinstance(gs, pikepdf.Dictionary) and isinstance(gs.get("/SMask"),
                                                                 pikepdf.Dictionary):
                return True
    xobjects = resources.get("/XObject")
    if isinstance(xobjects, pikepdf.Dictionary):
        for _, xo in xobjects.items():
            if not isinstance(xo, pikepdf.Stream) or xo.get("/Subtype") != "/Form":
                continue
            key = xo.objgen
            if key in seen:
                continue
            seen.add(key)
            if has_type3_or_smask(xo.get("/Resources"), depth + 1, seen):
                return True
    return False


def page_excluded(page):
    annots = page.obj.get("/Annots")
    if isinstance(annots, pikepdf.Array) and len(annots) > 0:
        return True
    return has_type3_or_smask(page.obj.get("/Resources"))


def compare_rows(mine, other):
    if len(mine) != len(other):
        return "%d images vs %d" % (len(mine), len(other))
    for i, (m, o) in enumerate(zip(mine, other)):
        color = o["color"]
        if color == "icc":
            color = ICC.get(int(o["comp"]), color)
        for key in ("type", "w", "h", "comp"):
            if m[key] != o[key]:
                return "image %d %s: %s vs %s" % (i, key, m[key], o[key])
        if m["color"] != color:
            return "image %d color: %s vs %s" % (i, m["color"], color)
        if o["enc"] != "jpx" and m["bpc"] != o["bpc"]:
            return "image %d bpc: %s vs %s" % (i, m["bpc"], o["bpc"])
        if o["type"] in ("image", "stencil") and m["object"] != o["object"]:
            return "image %d object: %s vs %s" % (i, m["object"], o["object"])
    return None


def ours(probe, path, page, out_dir):
    r = subprocess.run([probe, "images", path, str(page), "--out", out_dir],
                       capture_output=True, timeout=120)
    rows = []
    for line in r.stdout.decode("latin-1").splitlines():
        f = line.split()
        if len(f) == 10:
            rows.append({"page": int(f[0]), "num": int(f[1]), "type": f[2], "w": f[3],
                         "h": f[4], "color": f[5], "comp": f[6], "bpc": f[7],
                         "object": "[inline]" if f[9] == "inline" else f[9]})
    return rows


def far_fraction(a, b):
    """Fraction of samples that differ by more than 2."""
    da = a.tobytes()
    db = b.tobytes()
    if len(da) != len(db) or not da:
        return 1.0
    far = sum(1 for x, y in zip(da, db) if abs(x - y) > 2)
    return far / len(da)


def device_space(pdf, row):
    """The image object's colour space when it is DeviceGray or DeviceRGB by name."""
    if row["object"] in ("[inline]", "0"):
        return None
    try:
        cs = pdf.get_object((int(row["object"]), 0)).get("/ColorSpace")
    except Exception:
        return None
    return str(cs) if cs in ("/DeviceGray", "/DeviceRGB") else None


def compare_pixels(pdf, mine_path, png_path, row):
    a = Image.open(mine_path)
    b = Image.open(png_path)
    if a.size != b.size:
        return "off", "size %s vs %s" % (a.size, b.size)
    if a.mode != b.mode or a.mode not in ("L", "RGB"):
        mode = "RGB" if "RGB" in (a.mode, b.mode) or b.mode not in ("1", "L") else "L"
        a = a.convert(mode)
        b = b.convert(mode)
    off = far_fraction(a, b)
    if row["type"] in ("stencil", "mask") or row["bpc"] == "1":
        off = min(off, far_fraction(a, Image.eval(b, lambda v: 255 - v)))
    exact_kind = (row["bpc"] == "8" and row["enc"] == "image" and row["type"] == "image"
                  and device_space(pdf, row) is not None)
    if exact_kind:
        return ("equal" if off == 0 else "off"), "%.4f%% of samples differ" % (off * 100)
    return ("close" if off <= 0.01 else "off"), "%.4f%% of samples off by more than 2" % (
        off * 100)


def check_file(probe, work, path):
    tag = hashlib.sha1(path.encode()).hexdigest()[:12]
    try:
        pdf = pikepdf.open(path)
    except Exception:
        return
    with pdf:
        listed = subprocess.run(["pdfimages", "-list", path], capture_output=True, timeout=120)
        if listed.returncode != 0:
            return
        by_page = {}
        for row in rows_of(listed.stdout.decode("latin-1")):
            by_page.setdefault(row["page"], []).append(row)
        done = 0
        for number in sorted(by_page):
            if done >= MAX_PAGES or number < 1 or number > len(pdf.pages):
                break
            other = by_page[number]
            if any(r["type"] == "smask" for r in other):
                continue
            try:
                if page_excluded(pdf.pages[number - 1]):
                    continue
            except Exception:
                continue
            done += 1
            out_dir = os.path.join(work, "%s-%d" % (tag, number))
            shutil.rmtree(out_dir, ignore_errors=True)
            os.makedirs(out_dir)
            try:
                mine = ours(probe, path, number, out_dir)
            except subprocess.TimeoutExpired:
                print("%s %d differ: probe timed out" % (path, number), flush=True)
                continue
            reason = compare_rows(mine, other)
            print("%s %d %s" % (path, number, "exact" if reason is None
                                else "differ: " + reason), flush=True)
            if reason is not None:
                continue
            subprocess.run(["pdfimages", "-png", "-f", str(number), "-l", str(number), path,
                            os.path.join(out_dir, "ref")], capture_output=True, timeout=120)
            for i, row in enumerate(other):
                refs = glob.glob(os.path.join(out_dir, "ref-%03d.png" % i))
                mine_files = glob.glob(os.path.join(out_dir, "%d-%d.p[gp]m" % (number, i)))
                if not refs or not mine_files:
                    continue
                try:
                    verdict, detail = compare_pixels(pdf, mine_files[0], refs[0], row)
                except Exception as e:
                    verdict, detail = "off", "unreadable: %s" % e
                known = KNOWN.get((os.path.basename(path), number, i))
                if verdict == "off" and known:
                    verdict, detail = "known", "%s (%s)" % (known, detail)
                print("%s %d %d pixels %s: %s %s %s bpc %s, %s" % (
                    path, number, i, verdict, row["type"], row["color"], row["enc"], row["bpc"],
                    detail), flush=True)


def main():
    probe, work = sys.argv[1], sys.argv[2]
    for path in sys.argv[3:]:
        check_file(probe, work, path)


if __name__ == "__main__":
    main()
