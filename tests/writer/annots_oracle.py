#!/usr/bin/python3
"""Dumps the annotations, form fields and outline items of a PDF as JSON, read by pikepdf.

Rectangles are in displayed coordinates: the media box's origin removed and the page's
/Rotate applied, so that a file and its re-written copy compare even where one of them
moved the origin or turned the page into its content.

usage: annots_oracle.py FILE.pdf [--password P]
"""

import hashlib
import json
import sys

import pikepdf


def num(v, default=0.0):
    try:
        return float(v)
    except (TypeError, ValueError):
        return default


def text(v):
    if v is None:
        return None
    if isinstance(v, pikepdf.Name):
        return str(v)[1:]
    if isinstance(v, pikepdf.String):
        return str(v)
    if isinstance(v, pikepdf.Stream):
        try:
            return v.read_bytes().decode("latin-1")
        except Exception:  # noqa: BLE001 - a broken stream is no text
            return None
    return str(v)


def colour(v):
    if not isinstance(v, pikepdf.Array):
        return None
    return [round(num(c), 3) for c in v]


def inherited(field, key, depth=0):
    seen = set()
    node = field
    while node is not None and depth < 64:
        if key in node:
            return node[key]
        objgen = node.objgen
        if objgen in seen:
            break
        seen.add(objgen)
        node = node.get("/Parent")
        depth += 1
    return None


def full_name(field):
    parts = []
    seen = set()
    node = field
    while node is not None and len(parts) < 64:
        if node.objgen in seen and node.objgen != (0, 0):
            break
        seen.add(node.objgen)
        if "/T" in node:
            parts.append(str(node["/T"]))
        node = node.get("/Parent")
    return ".".join(reversed(parts))


class Pages:
    def __init__(self, pdf):
        self.pdf = pdf
        self.index = {}
        for i, page in enumerate(pdf.pages):
            self.index[page.obj.objgen] = i
        self.named = self._named_dests()

    def _named_dests(self):
        names = {}
        root = self.pdf.Root
        if "/Dests" in root:
            for k, v in root.Dests.items():
                names[k[1:]] = v
        try:
            tree = root.Names.Dests
        except (AttributeError, KeyError):
            tree = None
        if tree is not None:
            self._walk_tree(tree, names, 0)
        return names

    def _walk_tree(self, node, names, depth):
        if depth > 32:
            return
        if "/Names" in node:
            arr = node.Names
            for i in range(0, len(arr) - 1, 2):
                names[str(arr[i])] = arr[i + 1]
        for kid in node.get("/Kids", []):
            self._walk_tree(kid, names, depth + 1)

    def geometry(self, i):
        page = self.pdf.pages[i]
        box = page.obj.get("/MediaBox")
        inherited_node = page.obj
        while box is None and inherited_node is not None and "/Parent" in inherited_node:
            inherited_node = inherited_node.Parent
            box = inherited_node.get("/MediaBox")
        b = [num(x) for x in box] if box is not None else [0, 0, 612, 792]
        rotate = int(num(page.obj.get("/Rotate", 0))) % 360
        return min(b[0], b[2]), min(b[1], b[3]), abs(b[2] - b[0]), abs(b[3] - b[1]), rotate

    def displayed(self, i, rect):
        """A PDF rectangle as (x, y, w, h) from the top-left corner of the shown page."""
        x0, y0, w, h, rotate = self.geometry(i)
        xs = [num(rect[0]) - x0, num(rect[2]) - x0]
        ys = [num(rect[1]) - y0, num(rect[3]) - y0]
        pts = [(x, y) for x in xs for y in ys]
        out = []
        for x, y in pts:
            top = h - y
            if rotate == 90:
                out.append((top, x))
            elif rotate == 180:
                out.append((w - x, y))
            elif rotate == 270:
                out.append((h - top, w - x))
            else:
                out.append((x, top))
        left = min(p[0] for p in out)
        upper = min(p[1] for p in out)
        return [round(left, 2), round(upper, 2), round(max(p[0] for p in out) - left, 2),
                round(max(p[1] for p in out) - upper, 2)]

    def destination(self, dest):
        """(0-based page, top from the page's top) of a destination, or None."""
        if isinstance(dest, (pikepdf.String, pikepdf.Name)):
            key = str(dest) if isinstance(dest, pikepdf.String) else str(dest)[1:]
            dest = self.named.get(key)
            if isinstance(dest, pikepdf.Dictionary):
                dest = dest.get("/D")
        if not isinstance(dest, pikepdf.Array) or len(dest) < 1:
            return None
        first = dest[0]
        if isinstance(first, pikepdf.Dictionary):
            page = self.index.get(first.objgen)
        else:
            page = int(num(first)) if not isinstance(first, pikepdf.Object) else None
            if page is None:
                try:
                    page = int(first)
                except (TypeError, ValueError):
                    page = None
        if page is None:
            return None
        top = None
        if len(dest) >= 4 and str(dest[1]) == "/XYZ" and dest[3] is not None:
            try:
                _, y0, _, h, _ = self.geometry(page)
                top = round(h - (num(dest[3]) - y0), 1)
            except (IndexError, ValueError):
                top = None
        return {"page": page, "top": top}


def action(pages, a, depth=0):
    if not isinstance(a, pikepdf.Dictionary) or depth > 16:
        return None
    out = {"S": text(a.get("/S"))}
    s = out["S"]
    if s == "URI":
        out["URI"] = text(a.get("/URI"))
    elif s == "GoTo":
        out["dest"] = pages.destination(a.get("/D"))
    elif s == "JavaScript":
        out["JS"] = text(a.get("/JS"))
    elif s in ("Hide", "ResetForm", "SubmitForm"):
        names = a.get("/T") if s == "Hide" else a.get("/Fields")
        if isinstance(names, pikepdf.Array):
            out["fields"] = [text(n) for n in names]
    nxt = a.get("/Next")
    if nxt is not None:
        out["next"] = action(pages, nxt, depth + 1)
    return out


def flags_of(f):
    f = int(num(f))
    return {"shown": not (f & (1 | 2 | 32)), "printed": bool(f & 4) and not (f & 3),
            "locked": bool(f & 128)}


def dump_annotation(pages, i, annot):
    out = {"page": i, "subtype": text(annot.get("/Subtype"))}
    if "/Rect" in annot:
        out["rect"] = pages.displayed(i, annot.Rect)
    for key in ("/Contents", "/Subj"):
        if key in annot:
            out[key[1:]] = text(annot[key])
    out["C"] = colour(annot.get("/C"))
    out.update(flags_of(annot.get("/F", 0)))
    if out["subtype"] == "Widget" or "/FT" in annot:
        out["name"] = full_name(annot)
        out["FT"] = text(inherited(annot, "/FT"))
        out["Ff"] = int(num(inherited(annot, "/Ff")))
        out["V"] = text(inherited(annot, "/V"))
        opt = inherited(annot, "/Opt")
        if isinstance(opt, pikepdf.Array):
            out["options"] = [[text(o[0]), text(o[1])] if isinstance(o, pikepdf.Array)
                              and len(o) >= 2 else text(o) for o in opt]
        ap = annot.get("/AP")
        normal = ap.get("/N") if isinstance(ap, pikepdf.Dictionary) else None
        if isinstance(normal, pikepdf.Dictionary) and not isinstance(normal, pikepdf.Stream):
            states = [k[1:] for k in normal.keys() if k != "/Off"]
            out["on"] = states[0] if states else None
        out["DA"] = text(inherited(annot, "/DA"))
    else:
        if "/T" in annot:
            out["T"] = text(annot["/T"])
    if out["subtype"] == "Link" or "/A" in annot or "/Dest" in annot:
        if "/Dest" in annot:
            out["action"] = {"S": "GoTo", "dest": pages.destination(annot.Dest)}
        else:
            out["action"] = action(pages, annot.get("/A"))
    if out["subtype"] == "FileAttachment":
        fs = annot.get("/FS")
        if isinstance(fs, pikepdf.Dictionary):
            out["file"] = text(fs.get("/UF", fs.get("/F")))
            try:
                data = fs.EF.F.read_bytes()
                out["md5"] = hashlib.md5(data).hexdigest()
            except (AttributeError, KeyError, pikepdf.PdfError):
                out["md5"] = None
    return out


def dump_outline(pages, pdf):
    items = []
    with pdf.open_outline() as outline:
        stack = [(item, 0) for item in reversed(outline.root)]
        while stack and len(items) < 100000:
            item, depth = stack.pop()
            entry = {"title": item.title, "depth": depth}
            obj = item.obj
            if obj is not None and "/Dest" in obj:
                entry["dest"] = pages.destination(obj.Dest)
            elif obj is not None and "/A" in obj:
                entry["action"] = action(pages, obj.A)
            items.append(entry)
            stack.extend((child, depth + 1) for child in reversed(item.children))
    return items


def main(argv):
    if len(argv) < 2:
        print(__doc__, file=sys.stderr)
        return 2
    password = ""
    if "--password" in argv:
        password = argv[argv.index("--password") + 1]
    pdf = pikepdf.open(argv[1], password=password)
    pages = Pages(pdf)
    annots = []
    for i, page in enumerate(pdf.pages):
        for annot in page.obj.get("/Annots", []):
            if isinstance(annot, pikepdf.Dictionary):
                annots.append(dump_annotation(pages, i, annot))
    try:
        outline = dump_outline(pages, pdf)
    except (pikepdf.PdfError, RecursionError, AttributeError):
        outline = None
    print(json.dumps({"annotations": annots, "outline": outline}, ensure_ascii=False,
                     sort_keys=True))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
