#!/usr/bin/python3
"""Compares two `scrivet-probe fields` dumps: a file's and the copy our writer saved.

Prints one line per difference and exits 1 when there is any. What the writer writes must
read back alike: kind, names, values, state, flags, colours, border, options, /DA, captions,
actions (ids aside), markup texts, dates, opacity and file bytes, rectangles within 0.05 pt.
Left out by design: annotations the writer turns into page content (Square, Circle, Ink,
Line, FreeText, Polygon, PolyLine) and popups; signature fields (saved unsigned); a markup annotation's empty value (the writer
stores its date there); a link's
colour when it has no border (none is written) and a link's widget border width (it has
only its own); a button's /DA font (its symbol is drawn,
not typed) and a missing or "Off" on-state name (written as "Yes"); the default value of a text or choice field, which is written as its value;
rectangles of markup on turned pages (the loader reports those unturned).

usage: fields_compare.py IN.pdf IN.json OUT.json
"""

import json
import sys

import pikepdf

FLATTENED = {"Square", "Circle", "Ink", "Line", "FreeText", "Polygon", "PolyLine", "Popup"}
WIDGETS = {"TextField", "CheckBox", "RadioBox", "ComboBox", "ListBox", "PushButton", "Link"}


def normal(a, turned_pages):
    a = dict(a)
    for key in ("object", "annot"):
        a.pop(key, None)
    a["actions"] = [{k: v for k, v in act.items() if k != "id"} for act in a.get("actions", [])]
    if a.get("borderStyle") == "":
        a["borderStyle"] = "S"  # solid is the default style
    if a["type"] == "Link":
        a.pop("borderWidth", None)
        if a.get("linkBorderWidth", 0) == 0:
            a.pop("borderColor", None)
    if a["kind"] in (3, 4):
        if a.get("exportValue") in ("", "Off"):
            a["exportValue"] = "Yes"  # a button's on state needs a name of its own
        # A button's saved value is the state shown (its group's button that is on, /Off for
        # none; the file's value where it names a button that is on): "checked" compares it.
        a.pop("value", None)
        a.pop("fontName", None)
        a.pop("fontSize", None)
    if a["kind"] in (1, 5, 6) and a.get("exportValue") in ("", a.get("value")):
        a.pop("exportValue", None)
    if a["type"] not in WIDGETS and a["page"] in turned_pages:
        a.pop("rect", None)
    return a


def key(a):
    return (a["page"], a["type"], a["fieldName"], a.get("exportValue", ""),
            tuple(round(v) for v in a.get("rect", [])))


def main(argv):
    turned = set()
    try:
        with pikepdf.open(argv[1]) as pdf:
            for i, page in enumerate(pdf.pages):
                if int(page.obj.get("/Rotate", 0)) % 360:
                    turned.add(i + 1)
    except Exception:  # noqa: BLE001 - an encrypted or damaged file: compare every rect
        pass
    with open(argv[2], encoding="utf-8") as f:
        before = json.load(f)
    with open(argv[3], encoding="utf-8") as f:
        after = json.load(f)
    lists = []
    for dump in (before, after):
        items = [a for a in dump["annotations"]
                 if a.get("subtype") not in FLATTENED and a.get("kind") != 7]
        lists.append(sorted((normal(a, turned) for a in items), key=key))
    problems = []
    if len(lists[0]) != len(lists[1]):
        problems.append(f"count {len(lists[0])} -> {len(lists[1])}")
    for x, y in zip(*lists):
        for k in sorted(set(x) | set(y)):
            vx, vy = x.get(k), y.get(k)
            if k == "rect" and vx and vy and len(vx) == len(vy):
                if all(abs(p - q) <= 0.05 for p, q in zip(vx, vy)):
                    continue
            if k == "value" and x["type"] not in WIDGETS and vx == "":
                continue
            if k == "fontName" and vx == "":
                continue  # a field without a font is given Helvetica
            if vx != vy:
                problems.append(f"page {x['page']} {x['type']} {x['fieldName']!r}: {k} "
                                f"{str(vx)[:80]} -> {str(vy)[:80]}")
    for p in problems[:20]:
        print(p)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
