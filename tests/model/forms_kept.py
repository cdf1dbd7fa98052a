#!/usr/bin/python3
"""Compares the widgets of a form and of the copy our writer saved, as pikepdf reads them.

For every page: the number of widget annotations; for every widget (matched by its rectangle):
its field's value /V and default appearance /DA (the widget's own or its parent field's), its
/MK, its normal appearances (state names and decoded stream data) and its /AS, none where it
had none. Fields named on the command line (full names) were filled on purpose: their /V,
appearances and /AS are not compared.
Prints one line per difference and exits 1 when there is any.

usage: forms_kept.py IN.pdf OUT.pdf [FILLED_FIELD ...]
"""

import sys

import pikepdf


# Each field and widget's parent as the form's field tree (/Fields and /Kids) has it; a
# widget the tree does not reach goes by its /Parent.
TREE = {}


def walk_fields(pdf):
    TREE.clear()
    form = pdf.Root.get("/AcroForm")
    pending = [(kid, None) for kid in (form.get("/Fields", []) if form is not None else [])]
    seen = set()
    while pending:
        node, parent = pending.pop()
        if not isinstance(node, pikepdf.Dictionary) or node.objgen in seen:
            continue
        seen.add(node.objgen)
        TREE[node.objgen] = parent
        for kid in node.get("/Kids", []):
            pending.append((kid, node))


def parent_of(obj):
    if obj.objgen in TREE:
        return TREE[obj.objgen]
    parent = obj.get("/Parent")
    # A /Parent that is no field (the page tree node) names none.
    if parent is not None and parent.get("/Type") in ("/Pages", "/Page"):
        return None
    return parent


def inherited(obj, key):
    seen = 0
    while obj is not None and seen < 64:
        if key in obj:
            return obj[key]
        obj = parent_of(obj)
        seen += 1
    return None


def full_name(obj):
    parts = []
    seen = 0
    while obj is not None and seen < 64:
        if "/T" in obj:
            parts.append(str(obj["/T"]))
        obj = parent_of(obj)
        seen += 1
    return ".".join(reversed(parts))


def canon(value, depth=0):
    if depth > 16:
        return "..."
    if isinstance(value, pikepdf.Stream):
        return ("stream", bytes(value.read_bytes()))
    if isinstance(value, pikepdf.Dictionary):
        return {str(k): canon(v, depth + 1) for k, v in value.items()
                if k not in ("/Parent", "/P", "/Kids", "/Length", "/Filter", "/DecodeParms")}
    if isinstance(value, pikepdf.Array):
        return [canon(v, depth + 1) for v in value]
    if isinstance(value, pikepdf.String):
        return ("string", bytes(value))
    if isinstance(value, pikepdf.Name):
        return ("name", str(value))
    if value is None:
        return None
    try:
        return float(value)
    except (TypeError, ValueError):
        return str(value)


def widgets(pdf):
    pages = []
    for page in pdf.pages:
        found = []
        for annot in page.obj.get("/Annots", pikepdf.Array()):
            if annot.get("/Subtype") == "/Widget":
                r = [float(v) for v in annot["/Rect"]]
                rect = tuple(round(v) for v in (min(r[0], r[2]), min(r[1], r[3]),
                                                 max(r[0], r[2]), max(r[1], r[3])))
                found.append((rect, annot))
        pages.append(sorted(found, key=lambda w: w[0]))
    return pages


def main(argv):
    filled = set(argv[3:])
    problems = []
    with pikepdf.open(argv[1]) as a, pikepdf.open(argv[2]) as b:
        before, after = widgets(a), widgets(b)
        walk_fields(a)
        tree_a = dict(TREE)
        walk_fields(b)
        tree_b = dict(TREE)
        if len(before) != len(after):
            problems.append(f"pages {len(before)} -> {len(after)}")
        for n, (x, y) in enumerate(zip(before, after)):
            if len(x) != len(y):
                problems.append(f"page {n + 1}: widgets {len(x)} -> {len(y)}")
                continue
            for (rx, wx), (ry, wy) in zip(x, y):
                if rx != ry:
                    problems.append(f"page {n + 1} widget {rx}: rect -> {ry}")
                    continue
                TREE.clear()
                TREE.update(tree_a)
                name = full_name(wx)
                where = f"page {n + 1} widget {rx} {name!r}"
                keys = [("/DA", inherited), ("/MK", lambda o, k: o.get(k))]
                if name not in filled:
                    keys += [("/V", inherited), ("/AP", lambda o, k: o.get(k)),
                             ("/AS", lambda o, k: o.get(k))]
                read = [canon(get(wx, key)) for key, get in keys]
                TREE.clear()
                TREE.update(tree_b)
                if full_name(wy) != name:
                    problems.append(f"{where}: name -> {full_name(wy)!r}")
                saved = [canon(get(wy, key)) for key, get in keys]
                for (key, _), u, v in zip(keys, read, saved):
                    if u != v:
                        problems.append(f"{where}: {key} {u!r:.200} -> {v!r:.200}")
    for p in problems:
        print(p)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
