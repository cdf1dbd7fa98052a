#!/usr/bin/python3
"""Prints, as JSON, the appearance of every form widget of a PDF file as pikepdf reads it:
the 1-based page, the rectangle (rounded to whole points), the field's full name and /DA,
and for each appearance kind (/N, /D, /R) and state the MD5 of the decoded stream data,
plus the /MK keys with, for an icon, the MD5 of its decoded data.

Usage: widget_appearances.py FILE.pdf
       widget_appearances.py --strip IN.pdf OUT.pdf   (writes IN without /NeedAppearances)
"""
import hashlib
import json
import sys
from decimal import Decimal

import pikepdf


def digest(stream):
    try:
        return hashlib.md5(stream.read_bytes()).hexdigest()
    except (pikepdf.PdfError, AttributeError, ValueError):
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


def inherited(field, key):
    node = field
    depth = 0
    while node is not None and depth < 32:
        if key in node:
            return node[key]
        node = node.get("/Parent")
        depth += 1
    return None


def appearances(annot):
    out = {}
    ap = annot.get("/AP")
    if not isinstance(ap, pikepdf.Dictionary):
        return None
    for kind in ("/N", "/D", "/R"):
        value = ap.get(kind)
        if isinstance(value, pikepdf.Stream):
            out[kind[1:]] = digest(value)
        elif isinstance(value, pikepdf.Dictionary):
            for state in value.keys():
                if isinstance(value[state], pikepdf.Stream):
                    out[kind[1:] + state] = digest(value[state])
    return out


def mk_of(annot):
    mk = annot.get("/MK")
    if not isinstance(mk, pikepdf.Dictionary):
        return None
    out = {}
    for key in mk.keys():
        value = mk[key]
        if isinstance(value, pikepdf.Stream):
            out[key[1:]] = digest(value)
        elif isinstance(value, pikepdf.String):
            out[key[1:]] = str(value)
        elif isinstance(value, pikepdf.Array):
            out[key[1:]] = [round(float(v), 4) if isinstance(v, (int, float, Decimal))
                            else repr(v) for v in value]
        elif isinstance(value, (int, float, Decimal)):
            out[key[1:]] = round(float(value), 4)
        else:
            out[key[1:]] = repr(value)
    return out


def main(path):
    out = []
    with pikepdf.open(path) as pdf:
        for number, page in enumerate(pdf.pages, start=1):
            for annot in page.obj.get("/Annots", []):
                if annot.get("/Subtype") != "/Widget" or "/Rect" not in annot:
                    continue
                r = [round(float(v)) for v in annot["/Rect"]]
                da = inherited(annot, "/DA")
                out.append({
                    "page": number,
                    "rect": [min(r[0], r[2]), min(r[1], r[3]), max(r[0], r[2]),
                             max(r[1], r[3])],
                    "name": full_name(annot),
                    "DA": str(da) if da is not None else "",
                    "AP": appearances(annot),
                    "MK": mk_of(annot),
                })
    json.dump(out, sys.stdout)


def strip(source, target):
    with pikepdf.open(source) as pdf:
        form = pdf.Root.get("/AcroForm")
        if isinstance(form, pikepdf.Dictionary) and "/NeedAppearances" in form:
            del form["/NeedAppearances"]
        pdf.save(target)


if __name__ == "__main__":
    if len(sys.argv) == 4 and sys.argv[1] == "--strip":
        strip(sys.argv[2], sys.argv[3])
    else:
        main(sys.argv[1])
