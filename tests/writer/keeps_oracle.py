#!/usr/bin/python3
"""Checks with pikepdf that a plain save kept what the user did not change.

usage: keeps_oracle.py outline IN.pdf OUT.pdf [SKIP...]
           every outline item has the same title, is open or closed as it was, and leads
           where it led: an explicit /Dest to the same page (by position) with the same view
           entries, a named /Dest by the same name to the same place, an /A action of the
           same type (a GoTo's /D kept likewise); the items numbered SKIP (1-based, tree
           order) were edited and are left out.
       keeps_oracle.py widgets IN.pdf OUT.pdf
           every widget with /AP is still there with the same appearance names (/N, /D,
           /R and their states) and annotation flags (/F) with the /Rect it had (as numbers,
           in the same order) on upright pages; on upright pages every widget keeps its /MK
           and /AS as read, or none where it had none, and one without /AP gains none; the
           form asks readers to make appearances (/NeedAppearances) as it did; every
           check box and radio button field has the /V it had, a check box without one has
           none, and every signature field keeps its signature dictionary (its keys, its
           /Contents).
       keeps_oracle.py fieldtree IN.pdf OUT.pdf
           the form's field tree has the same shape: every field node (by full name) holds
           the same field keys itself (/FT, /Ff, /V, /DV, /Opt, /DA, /TU, /Q, /MaxLen,
           /TI), as many kids and the same parent; every widget keeps its own /DA and /MK;
           the form keeps its entries (/Fields aside) where it had them; qpdf --json's view
           of the fields (full name, type, flags, value, default value, each widget's
           /AS) is the same; and qpdf --check finds the copy sound.
       keeps_oracle.py boxes IN.pdf OUT.pdf
           every upright page has the media box and crop box it had, and the trim, bleed
           and art boxes it had (or none where it had none), within 0.01 pt.
       keeps_oracle.py annots IN.pdf OUT.pdf [PAGE [X Y WIDTH HEIGHT]]
           every page keeps its annotations that are not widgets or popups (nor squares,
           ink, lines or free text with an appearance, drawn into the page): as many of each
           /Subtype, in order each with an /AP where it had one (none where it had none), the
           same /BM, /IC, /CA and border, and on upright pages the same /QuadPoints;
           pdftotext finds the same words in both files; and the page given is drawn as
           render draws it.
       keeps_oracle.py text IN.pdf OUT.pdf
           pdftotext finds the same words in both files, each as often.
       keeps_oracle.py links IN.pdf OUT.pdf
           every page has the links it had in the same order, each with a /Dest that leads
           to the same place (by page position, same view entries) where it had one, and an
           /A action of the same type (a GoTo's /D likewise) where it had one.
       keeps_oracle.py info IN.pdf OUT.pdf
           the information dictionary has the same title, author, subject, keywords,
           creator and creation date (as read, parsable as a date or not), and the catalog
           has /Metadata where it had.
       keeps_oracle.py catalog IN.pdf OUT.pdf
           the catalog keeps its /PageLayout, /OutputIntents, /Extensions and a /Version above
           1.7, and every name tree under /Names but the destinations and the embedded files,
           each name with the value it had; every page keeps its /Tabs, /Group and /PZ. Values
           are compared whole: streams by their decoded data, a page by its place.
       keeps_oracle.py images IN.pdf OUT.pdf [PAGE [X Y WIDTH HEIGHT]]
           pdfimages lists the same pictures on every page (type, size, colour space,
           components, bits, encoding, each as often), and the page given is drawn as
           render draws it.
       keeps_oracle.py render IN.pdf OUT.pdf PAGE [X Y WIDTH HEIGHT]
           pdftoppm draws the page of both files (or that area of it, in pixels) at 100 dpi
           within 45 dB of each other.
Prints one line per difference and exits 1 when there is any.
"""

import hashlib
import os
import re
import subprocess
import sys
import tempfile

import numpy
import pikepdf


def page_index(pdf):
    return {p.obj.objgen: i for i, p in enumerate(pdf.pages)}


def outline_items(pdf):
    items = []
    root = pdf.Root.get("/Outlines")
    seen = set()

    def walk(node, depth):
        item = node.get("/First") if node is not None else None
        while item is not None and item.objgen not in seen and depth < 64:
            if item.objgen != (0, 0):
                seen.add(item.objgen)
            items.append(item)
            walk(item, depth + 1)
            item = item.get("/Next")

    walk(root, 0)
    return items


def dest_text(pdf, dest, pages):
    out = []
    for i, v in enumerate(dest):
        if i == 0 and isinstance(v, pikepdf.Dictionary):
            out.append("page %s" % pages.get(v.objgen))
        elif isinstance(v, (int, float)) or type(v).__name__ == "Decimal":
            out.append("%g" % float(v))
        else:
            out.append(str(v) if v is not None else "null")
    return " ".join(out)


def named_dest(pdf, name):
    """The destination a name or string leads to, None when it leads nowhere."""
    try:
        if isinstance(name, pikepdf.Name):
            value = pdf.Root.Dests.get(name)
        else:
            value = pikepdf.NameTree(pdf.Root.Names.Dests).get(str(name))
    except (AttributeError, KeyError, TypeError):
        return None
    if isinstance(value, pikepdf.Dictionary):
        value = value.get("/D")
    return value if isinstance(value, pikepdf.Array) else None


def target_text(pdf, dest, pages):
    """An explicit destination as text; a name as its kind, text and where it leads."""
    if isinstance(dest, pikepdf.Array):
        return dest_text(pdf, dest, pages)
    if isinstance(dest, (pikepdf.Name, pikepdf.String)):
        kind = "name" if isinstance(dest, pikepdf.Name) else "string"
        led = named_dest(pdf, dest)
        return "%s %s -> %s" % (kind, dest, dest_text(pdf, led, pages) if led else "nowhere")
    return "none"


def item_text(pdf, item, pages):
    count = item.get("/Count")
    out = ["title %r" % str(item.get("/Title", "")),
           "closed" if count is not None and int(count) < 0 else "open"]
    if "/Dest" in item:
        out.append("/Dest " + target_text(pdf, item.Dest, pages))
    action = item.get("/A")
    if isinstance(action, pikepdf.Dictionary):
        out.append("/A %s" % action.get("/S"))
        if action.get("/S") == "/GoTo":
            out.append("/D " + target_text(pdf, action.get("/D"), pages))
    return ", ".join(out)


def check_outline(a, b, skip):
    pa, pb = page_index(a), page_index(b)
    ia, ib = outline_items(a), outline_items(b)
    bad = []
    if len(ia) != len(ib):
        bad.append("items: %d, then %d" % (len(ia), len(ib)))
    for n, (x, y) in enumerate(zip(ia, ib), 1):
        if n in skip:
            continue
        was, now = item_text(a, x, pa), item_text(b, y, pb)
        if was != now:
            bad.append("item %d: %s\n   then %s" % (n, was, now))
    return bad


def link_texts(pdf):
    pages = page_index(pdf)
    out = []
    for n, page in enumerate(pdf.pages, 1):
        for annot in page.obj.get("/Annots", []):
            if not isinstance(annot, pikepdf.Dictionary) or annot.get("/Subtype") != "/Link":
                continue
            text = ["page %d" % n]
            if "/Dest" in annot:
                text.append("/Dest " + target_text(pdf, annot.Dest, pages))
            action = annot.get("/A")
            if isinstance(action, pikepdf.Dictionary):
                text.append("/A %s" % action.get("/S"))
                if action.get("/S") == "/GoTo":
                    text.append("/D " + target_text(pdf, action.get("/D"), pages))
            out.append(", ".join(text))
    return out


def check_links(a, b):
    la, lb = link_texts(a), link_texts(b)
    bad = []
    if len(la) != len(lb):
        bad.append("links: %d, then %d" % (len(la), len(lb)))
    for n, (x, y) in enumerate(zip(la, lb), 1):
        if x != y:
            bad.append("link %d: %s\n   then %s" % (n, x, y))
    return bad


def check_info(a, b):
    bad = []
    for key in ("/Title", "/Author", "/Subject", "/Keywords", "/Creator", "/CreationDate"):
        was, now = a.docinfo.get(key), b.docinfo.get(key)
        was, now = None if was is None else str(was), None if now is None else str(now)
        if was != now:
            bad.append("%s: %r, then %r" % (key, was, now))
    if "/Metadata" in a.Root and "/Metadata" not in b.Root:
        bad.append("/Metadata lost")
    return bad


def appearance_names(ap):
    names = []
    for key in ("/N", "/D", "/R"):
        v = ap.get(key)
        if isinstance(v, pikepdf.Stream):
            names.append(key)
        elif isinstance(v, pikepdf.Dictionary):
            names.append(key + "(" + ",".join(sorted(str(k) for k in v.keys())) + ")")
    return " ".join(names)


def turned_pages(pdf):
    return {i for i, p in enumerate(pdf.pages) if int(p.obj.get("/Rotate", 0)) % 360 != 0}


def default_appearance(pdf, annot):
    """The widget's /DA as readers find it: its own, a parent field's or the form's."""
    node, depth = annot, 0
    while isinstance(node, pikepdf.Dictionary) and depth < 32:
        if "/DA" in node:
            return " ".join(bytes(node.DA).decode("latin-1").split())
        node, depth = node.get("/Parent"), depth + 1
    form = pdf.Root.get("/AcroForm")
    if isinstance(form, pikepdf.Dictionary) and "/DA" in form:
        return " ".join(bytes(form.DA).decode("latin-1").split())
    return ""


def default_appearances(pdf, turned):
    """The /DA of every widget that has one, by page and rectangle."""
    out = {}
    for i, page in enumerate(pdf.pages):
        for annot in page.obj.get("/Annots", []):
            if not isinstance(annot, pikepdf.Dictionary) or annot.get("/Subtype") != "/Widget":
                continue
            r = [float(v) for v in annot.get("/Rect", [])] + [0] * 4
            rect = () if i in turned else (round(min(r[0], r[2])), round(min(r[1], r[3])),
                                           round(max(r[0], r[2])), round(max(r[1], r[3])))
            out.setdefault((i, rect), []).append(default_appearance(pdf, annot))
    return out


def widgets(pdf, turned):
    out = []
    for i, page in enumerate(pdf.pages):
        found = []
        for annot in page.obj.get("/Annots", []):
            if not isinstance(annot, pikepdf.Dictionary):
                continue
            if annot.get("/Subtype") != "/Widget" or annot.get("/AP") is None:
                continue
            # The rectangle as read, in its order (as numbers, however written).
            rect = [round(float(v), 2) for v in annot.get("/Rect", [])]
            # A turned page is written upright, its widgets' rectangles turned with it.
            found.append("%s %s F%d" % ("" if i in turned else rect, appearance_names(annot.AP),
                                        int(annot.get("/F", 0))))
        out.append(sorted(found))
    return out


def plain_value(v):
    """A value as text, numbers as numbers however written, streams and references left out."""
    if isinstance(v, pikepdf.Array):
        return "[" + " ".join(plain_value(x) for x in v) + "]"
    if isinstance(v, pikepdf.Dictionary):
        return "<<" + " ".join(k + " " + plain_value(v[k]) for k in sorted(v.keys())
                               if not isinstance(v[k], pikepdf.Stream)) + ">>"
    if isinstance(v, pikepdf.String):
        return "(" + bytes(v).hex() + ")"
    try:
        return "%g" % float(v)
    except (TypeError, ValueError):
        return str(v)


def deep_value(v, pages, depth=0):
    """A value as text, whole: streams with the digest of their decoded data, a page as
    its place in the page tree."""
    if depth > 32:
        return "..."
    if isinstance(v, pikepdf.Dictionary) and v.is_indirect and v.objgen in pages:
        return "page %d" % pages[v.objgen]
    if isinstance(v, pikepdf.Stream):
        data = hashlib.sha1(v.read_bytes()).hexdigest()
        keys = sorted(k for k in v.keys() if k not in ("/Length", "/Filter", "/DecodeParms"))
        return "stream<<" + " ".join(k + " " + deep_value(v[k], pages, depth + 1)
                                     for k in keys) + ">>" + data
    if isinstance(v, pikepdf.Array):
        return "[" + " ".join(deep_value(x, pages, depth + 1) for x in v) + "]"
    if isinstance(v, pikepdf.Dictionary):
        return "<<" + " ".join(k + " " + deep_value(v[k], pages, depth + 1)
                               for k in sorted(v.keys()) if k != "/Parent") + ">>"
    return plain_value(v)


def catalog_entries(pdf):
    pages = page_index(pdf)
    root = pdf.Root
    out = {}
    for key in ("/PageLayout", "/OutputIntents", "/Extensions"):
        if key in root:
            out[key] = deep_value(root[key], pages)
    if "/Version" in root and str(root.Version) > "/1.7":
        out["/Version"] = str(root.Version)
    names = root.get("/Names")
    for key in names.keys() if isinstance(names, pikepdf.Dictionary) else []:
        if key in ("/Dests", "/EmbeddedFiles"):
            continue
        tree = pikepdf.NameTree(names[key])
        for name in tree.keys():
            out["%s %r" % (key, name)] = deep_value(tree[name], pages)
    for i, page in enumerate(pdf.pages):
        for key in ("/Tabs", "/Group", "/PZ"):
            if key in page.obj:
                out["page %d %s" % (i + 1, key)] = deep_value(page.obj[key], pages)
    return out


def check_catalog(a, b):
    x, y = catalog_entries(a), catalog_entries(b)
    bad = []
    for key in sorted(set(x) | set(y)):
        if x.get(key) != y.get(key):
            bad.append("%s: %s\n   then %s" % (key, x.get(key), y.get(key)))
    return bad


def widget_entries(pdf, turned):
    """Per upright page: each widget's rectangle, whether it has /AP, its /MK and /AS."""
    out = []
    for i, page in enumerate(pdf.pages):
        found = []
        for annot in page.obj.get("/Annots", []) if i not in turned else []:
            if not isinstance(annot, pikepdf.Dictionary) or annot.get("/Subtype") != "/Widget":
                continue
            rect = [round(float(v), 2) for v in annot.get("/Rect", [])]
            found.append("%s %s MK%s AS %s" % (rect, "AP" if "/AP" in annot else "no AP",
                                                plain_value(annot.get("/MK")),
                                                annot.get("/AS")))
        out.append(sorted(found))
    return out


# Button field flags: radio buttons and push buttons.
RADIO = 1 << 15
PUSH_BUTTON = 1 << 16


def signature_value(v):
    """A signature dictionary's keys and the digest of its /Contents. Its /Reference (the
    document a certifying signature covered, reaching the catalog) may go: it no longer holds
    for a rewritten file."""
    if not isinstance(v, pikepdf.Dictionary):
        return str(v)
    contents = v.get("/Contents")
    digest = hashlib.sha1(bytes(contents)).hexdigest() if contents is not None else None
    keys = sorted(str(k) for k in v.keys() if k != "/Reference")
    return "signature %s %s" % (",".join(keys), digest)


def field_values(pdf):
    """The /V of every check box, radio button and signature field, by its full name; a
    check box without one as None."""
    out = {}
    form = pdf.Root.get("/AcroForm")
    seen = set()

    def walk(field, prefix, ft, ff, depth):
        if not isinstance(field, pikepdf.Dictionary) or depth > 32 or field.objgen in seen:
            return
        if field.objgen != (0, 0):
            seen.add(field.objgen)
        name = prefix + ("." if prefix else "") + str(field.get("/T", "")) if "/T" in field \
            else prefix
        ft = field.get("/FT", ft)
        ff = int(field.get("/Ff", ff))
        if ft == "/Btn" and "/V" in field:
            out[name] = str(field.V)
        elif ft == "/Sig" and "/V" in field:
            out[name] = signature_value(field.V)
        elif ft == "/Btn" and "/T" in field and not ff & (RADIO | PUSH_BUTTON):
            out.setdefault(name, None)
        for kid in field.get("/Kids", []):
            walk(kid, name, ft, ff, depth + 1)

    if isinstance(form, pikepdf.Dictionary):
        for field in form.get("/Fields", []):
            walk(field, "", None, 0, 0)
    return out


FIELD_KEYS = ("/FT", "/Ff", "/V", "/DV", "/Opt", "/DA", "/TU", "/Q", "/MaxLen", "/TI")


def text_value(v):
    """plain_value, strings as their text (a save may spell one in UTF-16)."""
    if isinstance(v, pikepdf.String):
        return "(" + str(v) + ")"
    if isinstance(v, pikepdf.Array):
        return "[" + " ".join(text_value(x) for x in v) + "]"
    return plain_value(v)


def rounded_text(text):
    """The text with its decimal numbers to five places: colours a save writes with fewer
    digits than the file held look the same."""
    return re.sub(r"-?\d*\.\d+", lambda m: "%g" % round(float(m.group()), 5), text)


def field_tree(pdf):
    """Field nodes by full name with the field keys they hold themselves, their kid count
    and parent; widgets (by page and rectangle) with their own /DA and /MK; the form's keys."""
    fields, widgets = {}, {}
    pages = {}
    for i, page in enumerate(pdf.pages):
        for annot in page.obj.get("/Annots", []):
            pages.setdefault(annot.objgen, i)
    form = pdf.Root.get("/AcroForm")
    if not isinstance(form, pikepdf.Dictionary):
        return None
    seen = set()

    def walk(node, parent, depth):
        if not isinstance(node, pikepdf.Dictionary) or depth > 32 or node.objgen in seen:
            return
        if node.objgen != (0, 0):
            seen.add(node.objgen)
        named = "/T" in node
        name = parent + ("." if parent else "") + str(node.T) if named else parent
        kids = node.get("/Kids", [])
        if named or node.get("/Subtype") != "/Widget":
            fields[name] = ({k: text_value(node[k]) for k in FIELD_KEYS if k in node},
                            len(kids), parent)
        if node.get("/Subtype") == "/Widget":
            where = (pages.get(node.objgen),
                     [round(x, 2) for x in numbers(node.get("/Rect", []))])
            widgets[str(where)] = (text_value(node["/DA"]) if "/DA" in node and not named
                                   else None,
                                   rounded_text(plain_value(node["/MK"])) if "/MK" in node
                                   else None)
        for kid in kids:
            walk(kid, name, depth + 1)

    for field in form.get("/Fields", []):
        walk(field, "", 0)
    return fields, widgets, sorted(str(k) for k in form.keys() if k in ("/DA", "/DR"))


def qpdf_fields(path):
    out = subprocess.run(["qpdf", "--json", "--json-key=acroform", path], capture_output=True,
                         check=False).stdout
    import json

    # A value held in an object of its own shows as its reference, whose number a save
    # may change.
    def value(v):
        return re.sub(r"^\d+ \d+ R$", "(object)", str(v))

    return sorted((f["fullname"], f["fieldtype"], f["fieldflags"], value(f["value"]),
                   str(f["defaultvalue"]), f["annotation"].get("appearancestate", ""))
                  for f in json.loads(out)["acroform"]["fields"])


def check_field_tree(a, b, paths):
    bad = []
    ta, tb = field_tree(a), field_tree(b)
    if (ta is None) != (tb is None):
        return ["form: %s, then %s" % (ta is not None, tb is not None)]
    if ta is not None:
        for what, x, y in (("field", ta[0], tb[0]), ("widget", ta[1], tb[1])):
            for name in sorted(set(x) | set(y)):
                if x.get(name) != y.get(name):
                    bad.append("%s %s: %s, then %s" % (what, name, x.get(name), y.get(name)))
        if not set(ta[2]) <= set(tb[2]):
            bad.append("form keys %s, then %s" % (ta[2], tb[2]))
    qa, qb = qpdf_fields(paths[0]), qpdf_fields(paths[1])
    for row in sorted(set(qa) ^ set(qb)):
        bad.append("qpdf field %s %s" % ("read" if row in qa else "saved", row))
    check = subprocess.run(["qpdf", "--check", paths[1]], capture_output=True, check=False)
    if check.returncode != 0:
        bad.append("qpdf --check: " + check.stdout.decode(errors="replace")[-300:])
    return bad


def check_widgets(a, b):
    bad = []
    va, vb = field_values(a), field_values(b)
    for name, value in sorted(va.items(), key=lambda item: item[0]):
        if vb.get(name) != value:
            bad.append("field %s: /V %s, then %s" % (name, value, vb.get(name)))
    turned = turned_pages(a)
    # A /DA the file gives is kept (readers that make appearances anew use it).
    da, db = default_appearances(a, turned), default_appearances(b, turned)
    for key, values in sorted(da.items()):
        for value in values:
            if value and value not in db.get(key, []):
                bad.append("page %d widget %s: /DA %s, then %s" % (key[0] + 1, key[1], value,
                                                                    db.get(key)))
    wa, wb = widgets(a, turned), widgets(b, turned)
    for i, (x, y) in enumerate(zip(wa, wb), 1):
        lost = [w for w in x if w not in y]
        if lost:
            bad.append("page %d: %d widgets with /AP, then %d" % (i, len(x), len(y)))
            bad += ["  lost " + w for w in lost]
    need = [bool(p.Root.get("/AcroForm", {}).get("/NeedAppearances", False))
            if isinstance(p.Root.get("/AcroForm"), pikepdf.Dictionary) else False for p in (a, b)]
    if need[0] != need[1]:
        bad.append("/NeedAppearances %s, then %s" % tuple(need))
    ea, eb = widget_entries(a, turned), widget_entries(b, turned)
    for i, (x, y) in enumerate(zip(ea, eb), 1):
        bad += ["page %d widget %s: now %s" % (i, w, [v for v in y if v not in x][:3])
                for w in x if w not in y]
    return bad


def sorted_box(box):
    v = [float(n) for n in box]
    return [min(v[0], v[2]), min(v[1], v[3]), max(v[0], v[2]), max(v[1], v[3])]


def check_boxes(a, b):
    bad = []
    turned = turned_pages(a)
    for i, (x, y) in enumerate(zip(a.pages, b.pages)):
        if i in turned:
            continue
        for name in ("mediabox", "cropbox"):
            was = [float(v) for v in getattr(x, name)]
            now = [float(v) for v in getattr(y, name)]
            if any(abs(p - q) > 0.01 for p, q in zip(was, now)):
                bad.append("page %d: %s %s, then %s" % (i + 1, name, was, now))
        # Never inherited: each as the page itself has it, or missing in both.
        for key in ("/TrimBox", "/BleedBox", "/ArtBox"):
            was, now = x.obj.get(key), y.obj.get(key)
            was = sorted_box(was) if isinstance(was, pikepdf.Array) else None
            now = sorted_box(now) if isinstance(now, pikepdf.Array) else None
            if (was is None) != (now is None) or (
                    was and any(abs(p - q) > 0.01 for p, q in zip(was, now))):
                bad.append("page %d: %s %s, then %s" % (i + 1, key, was, now))
    return bad


# Kinds whose appearance the page takes into its content (their shapes are edited there).
DRAWN_INTO_PAGE = ("/Square", "/Ink", "/Line", "/FreeText")


def annotations(pdf):
    """Per page: its turn and its annotations other than widgets and popups, and other than
    those drawn into the page with their appearance."""
    pages = []
    for page in pdf.pages:
        found = []
        for annot in page.obj.get("/Annots", []):
            subtype = str(annot.get("/Subtype", ""))
            if subtype in ("/Widget", "/Popup") or (subtype in DRAWN_INTO_PAGE
                                                    and "/AP" in annot):
                continue
            found.append(annot)
        pages.append((int(page.obj.get("/Rotate", 0)) % 360, found))
    return pages


def numbers(value):
    return None if value is None else [float(v) for v in value]


def annot_entries(annot, upright):
    """What of an annotation a save keeps, as comparable values."""
    entries = {"AP": "/AP" in annot, "BM": str(annot.get("/BM", "")),
               "CA": float(annot.get("/CA", 1)), "IC": numbers(annot.get("/IC"))}
    border = annot.get("/Border")
    entries["Border"] = numbers(list(border)[:3]) if border is not None else None
    style = annot.get("/BS")
    entries["BS"] = float(style.get("/W", 1)) if style is not None else None
    if upright:
        entries["QuadPoints"] = numbers(annot.get("/QuadPoints"))
    return entries


def words(path):
    out = subprocess.run(["pdftotext", path, "-"], check=True, capture_output=True).stdout
    return sorted(out.decode("utf-8", "replace").split())


def check_annots(a, b, paths):
    bad = []
    for i, ((turn, was), (_, now)) in enumerate(zip(annotations(a), annotations(b))):
        kinds = [str(x.get("/Subtype")) for x in was]
        if kinds != [str(x.get("/Subtype")) for x in now]:
            bad.append("page %d: %s, then %s" % (i + 1, kinds,
                                                  [str(x.get("/Subtype")) for x in now]))
            continue
        for k, (x, y) in enumerate(zip(was, now)):
            p, q = annot_entries(x, turn == 0), annot_entries(y, turn == 0)
            for key in p:
                same = p[key] == q[key] or (
                    isinstance(p[key], list) and isinstance(q[key], list)
                    and len(p[key]) == len(q[key])
                    and all(abs(u - v) <= 0.01 for u, v in zip(p[key], q[key])))
                if not same:
                    bad.append("page %d %s %d: %s %s, then %s" % (i + 1, kinds[k], k + 1, key,
                                                                p[key], q[key]))
    if words(paths[0]) != words(paths[1]):
        bad.append("pdftotext: the words differ")
    return bad


def drawn(path, page, folder, name, area=()):
    base = os.path.join(folder, name)
    # An area (x y width height in pixels) draws that part of the page alone.
    crop = [o for k, v in zip(("-x", "-y", "-W", "-H"), area) for o in (k, v)]
    subprocess.run(["pdftoppm", "-r", "100", "-f", page, "-l", page] + crop
                   + ["-singlefile", path, base], check=True, stderr=subprocess.DEVNULL)
    with open(base + ".ppm", "rb") as f:
        data = f.read()
    # Binary PPM: magic, width, height, maximum, one blank, then the samples.
    fields = data.split(maxsplit=4)
    w, h = int(fields[1]), int(fields[2])
    return numpy.frombuffer(data[len(data) - w * h * 3:], numpy.uint8).reshape(h, w, 3)


def check_render(a, b, page, area=()):
    with tempfile.TemporaryDirectory() as folder:
        x, y = drawn(a, page, folder, "a", area), drawn(b, page, folder, "b", area)
    if x.shape != y.shape:
        return ["page %s: drawn %s, then %s" % (page, x.shape[:2], y.shape[:2])]
    mse = numpy.mean((x.astype(float) - y.astype(float)) ** 2)
    psnr = 99 if mse == 0 else 10 * numpy.log10(255 * 255 / mse)
    return [] if psnr >= 45 else ["page %s: %.1f dB" % (page, psnr)]


def words(path):
    out = subprocess.run(["pdftotext", path, "-"], check=True, capture_output=True).stdout
    counts = {}
    for word in out.decode("utf-8", "replace").split():
        counts[word] = counts.get(word, 0) + 1
    return counts


def listed_images(path):
    out = subprocess.run(["pdfimages", "-list", path], check=True, capture_output=True).stdout
    counts = {}
    for line in out.decode("latin-1").splitlines()[2:]:
        c = line.split()
        if len(c) >= 9:
            key = (int(c[0]),) + tuple(c[2:9])
            counts[key] = counts.get(key, 0) + 1
    return counts


def check_images(a, b):
    x, y = listed_images(a), listed_images(b)
    bad = []
    for key in sorted(set(x) | set(y)):
        if x.get(key, 0) != y.get(key, 0):
            bad.append("page %d %s: %d, then %d" % (key[0], " ".join(key[1:]), x.get(key, 0),
                                                     y.get(key, 0)))
    return bad


def check_text(a, b):
    x, y = words(a), words(b)
    lost = sorted(w for w in x if y.get(w, 0) < x[w])
    new = sorted(w for w in y if x.get(w, 0) < y[w])
    return (["lost: " + " ".join(lost)] if lost else []) + (["new: " + " ".join(new)] if new else [])


def main():
    if sys.argv[1] == "text":
        bad = check_text(sys.argv[2], sys.argv[3])
        for line in bad:
            print(line)
        sys.exit(1 if bad else 0)
    if sys.argv[1] == "images":
        bad = check_images(sys.argv[2], sys.argv[3])
        if len(sys.argv) > 4:
            bad += check_render(sys.argv[2], sys.argv[3], sys.argv[4], sys.argv[5:9])
        for line in bad:
            print(line)
        sys.exit(1 if bad else 0)
    if sys.argv[1] == "render":
        bad = check_render(sys.argv[2], sys.argv[3], sys.argv[4], sys.argv[5:9])
        for line in bad:
            print(line)
        sys.exit(1 if bad else 0)
    mode, a, b = sys.argv[1], pikepdf.open(sys.argv[2]), pikepdf.open(sys.argv[3])
    if mode == "outline":
        bad = check_outline(a, b, {int(s) for s in sys.argv[4:]})
    elif mode == "widgets":
        bad = check_widgets(a, b)
    elif mode == "fieldtree":
        bad = check_field_tree(a, b, sys.argv[2:4])
    elif mode == "boxes":
        bad = check_boxes(a, b)
    elif mode == "annots":
        bad = check_annots(a, b, sys.argv[2:4])
        if len(sys.argv) > 4:
            bad += check_render(sys.argv[2], sys.argv[3], sys.argv[4], sys.argv[5:9])
    elif mode == "links":
        bad = check_links(a, b)
    elif mode == "info":
        bad = check_info(a, b)
    elif mode == "catalog":
        bad = check_catalog(a, b)
    else:
        sys.exit("unknown mode " + mode)
    for line in bad:
        print(line)
    sys.exit(1 if bad else 0)


if __name__ == "__main__":
    main()
