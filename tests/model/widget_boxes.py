#!/usr/bin/python3
"""Prints, as JSON, every form widget of a PDF file as pikepdf reads it: the field's full
name, its type and flags (inherited), the 1-based page, the widget's appearance state and its
rectangle in points from the top left corner of the page's crop box, the way pdftotext -x -y
and pdftoppm -x -y at 72 dpi measure it. Pages turned by /Rotate are marked "turned": their
widgets are not where an unturned box puts them. The crop box's width and height come along,
so that widgets outside the shown page can be told.

Usage: widget_boxes.py FILE.pdf
"""
import json
import sys

import pikepdf


def inherited(field, key, depth=0):
    node = field
    while node is not None and depth < 32:
        if key in node:
            return node[key]
        node = node.get("/Parent")
        depth += 1
    return None


def full_name(field):
    parts = []
    node = field
    depth = 0
    while node is not None and depth < 32:
        if "/T" in node:
            parts.append(str(node["/T"]))
        node = node.get("/Parent")
        depth += 1
    return ".".join(reversed(parts))


def main(path):
    out = []
    with pikepdf.open(path) as pdf:
        for number, page in enumerate(pdf.pages, start=1):
            box = page.obj.get("/CropBox", page.mediabox)
            left = float(min(box[0], box[2]))
            top = float(max(box[1], box[3]))
            width = abs(float(box[2]) - float(box[0]))
            height = abs(float(box[3]) - float(box[1]))
            turned = int(page.obj.get("/Rotate", 0)) % 360 != 0
            for annot in page.obj.get("/Annots", []):
                if annot.get("/Subtype") != "/Widget" or "/Rect" not in annot:
                    continue
                r = [float(v) for v in annot["/Rect"]]
                x0, x1 = min(r[0], r[2]), max(r[0], r[2])
                y0, y1 = min(r[1], r[3]), max(r[1], r[3])
                ft = inherited(annot, "/FT")
                ff = inherited(annot, "/Ff")
                state = annot.get("/AS")
                out.append({
                    "name": full_name(annot),
                    "type": str(ft) if ft is not None else "",
                    "flags": int(ff) if ff is not None else 0,
                    "page": number,
                    "state": str(state) if state is not None else "",
                    "x": x0 - left,
                    "y": top - y1,
                    "w": x1 - x0,
                    "h": y1 - y0,
                    "turned": turned,
                    "pageWidth": width,
                    "pageHeight": height,
                })
    json.dump(out, sys.stdout)


if __name__ == "__main__":
    main(sys.argv[1])
