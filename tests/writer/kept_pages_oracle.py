#!/usr/bin/python3
"""Checks with pikepdf that pages a save kept are as the original file has them.

usage: kept_pages_oracle.py IN.pdf OUT.pdf [MAP] [--password P] [--any]
    MAP says, for each page of OUT in order, which page of IN it is (1-based) and whether it
    was kept ("3") or written anew ("r3"), comma-separated; without it every page of OUT is
    the kept page of IN at its place. With --any (and no MAP) a page whose content data
    differ is taken for one written anew: only the pages kept are checked, and their count
    is printed.
    A kept page has the content stream data it had (all streams joined, decoded), equal
    /Resources, /Group, /StructParents, /PieceInfo, /Rotate, /MediaBox, /CropBox, /UserUnit
    and /Metadata (values compared whole: streams by their decoded data and dictionary,
    pages by their place), and as many annotations of each /Subtype. A page written anew
    has other content data, and as many annotations of each /Subtype. Objects the kept
    pages of IN share (the same font, image or form reached from two pages) are one object
    in OUT too.
Prints one line per difference and exits 1 when there is any.
"""
import collections
import sys

import pikepdf

PAGE_KEYS = ("Resources", "Group", "StructParents", "PieceInfo", "Rotate", "MediaBox", "CropBox",
             "UserUnit", "Metadata")


def page_index(pdf):
    return {p.obj.objgen: i for i, p in enumerate(pdf.pages)}


def norm(value, pages, depth=0, seen=None):
    """A plain Python value for comparing two files' values whole."""
    seen = seen if seen is not None else set()
    if depth > 40:
        return "<deep>"
    if isinstance(value, pikepdf.Object) and value.is_indirect:
        og = value.objgen
        if og in pages:
            return ("page", pages[og])
        if og in seen:
            return "<cycle>"
        seen = seen | {og}
    if isinstance(value, pikepdf.Stream):
        try:
            data = value.read_bytes()
        except Exception as e:  # an undecodable stream is compared by its stored bytes
            data = ("raw", value.read_raw_bytes().rstrip(b"\r\n"))
        entries = {str(k): norm(v, pages, depth + 1, seen) for k, v in value.stream_dict.items()
                   if k not in ("/Length", "/Filter", "/DecodeParms")}
        return ("stream", entries, data.rstrip(b"\r\n") if isinstance(data, bytes) else data)
    if isinstance(value, pikepdf.Dictionary):
        return {str(k): norm(v, pages, depth + 1, seen) for k, v in value.items()
                if k not in ("/Parent", "/P")}
    if isinstance(value, pikepdf.Array):
        return [norm(v, pages, depth + 1, seen) for v in value]
    if isinstance(value, pikepdf.Name):
        return str(value)
    if isinstance(value, pikepdf.String):
        return bytes(value)
    if isinstance(value, (int, bool)) or value is None:
        return value
    try:
        # Numbers are compared to 1e-4: a writer may spell a real with fewer digits.
        return round(float(value), 4)
    except Exception:
        return repr(value)


def content_bytes(page):
    contents = page.obj.get("/Contents")
    if contents is None:
        return b""
    streams = list(contents) if isinstance(contents, pikepdf.Array) else [contents]
    out = b""
    for s in streams:
        if isinstance(s, pikepdf.Stream):
            try:
                out += s.read_bytes().rstrip(b"\r\n") + b"\n"
            except Exception:
                out += s.read_raw_bytes() + b"\n"
    return out


def inherited(page, key):
    node, depth = page.obj, 0
    while node is not None and depth < 64:
        if key in node:
            return node[key]
        if key not in ("/Resources", "/MediaBox", "/CropBox", "/Rotate"):
            return None
        node, depth = node.get("/Parent"), depth + 1
    return None


def annot_kinds(page):
    kinds = collections.Counter()
    for a in page.obj.get("/Annots", []) or []:
        try:
            kinds[str(a.get("/Subtype"))] += 1
        except Exception:
            kinds["?"] += 1
    return kinds


def resource_objects(page):
    """(category, name) -> objgen of each indirect resource of the page."""
    out = {}
    res = inherited(page, "/Resources")
    if not isinstance(res, pikepdf.Dictionary):
        return out
    for cat, d in res.items():
        if isinstance(d, pikepdf.Dictionary):
            for name, v in d.items():
                if isinstance(v, pikepdf.Object) and v.is_indirect:
                    out[(str(cat), str(name))] = v.objgen
    return out


def main(argv):
    password = ""
    anywhere = "--any" in argv
    argv = [a for a in argv if a != "--any"]
    if "--password" in argv:
        k = argv.index("--password")
        password = argv[k + 1]
        argv = argv[:k] + argv[k + 2:]
    src = pikepdf.open(argv[1], password=password)
    out = pikepdf.open(argv[2], password=password)
    if len(argv) > 3:
        plan = [(p.startswith("r"), int(p.lstrip("r")) - 1) for p in argv[3].split(",")]
    else:
        plan = [(False, i) for i in range(len(out.pages))]
    problems = []
    if len(plan) != len(out.pages):
        problems.append("OUT has %d pages, the map %d" % (len(out.pages), len(plan)))
    src_pages, out_pages = page_index(src), page_index(out)
    shared_src = collections.defaultdict(set)  # objgen in IN -> objgens in OUT
    rewritten = 0
    for n, ((anew, i), page) in enumerate(zip(plan, out.pages), start=1):
        orig = src.pages[i]
        if annot_kinds(orig) != annot_kinds(page):
            problems.append("page %d: annotations %s, were %s"
                            % (n, dict(annot_kinds(page)), dict(annot_kinds(orig))))
        same_content = content_bytes(orig) == content_bytes(page)
        if anywhere and not same_content:
            rewritten += 1
            continue
        if anew:
            if same_content:
                problems.append("page %d: content as read, not written anew" % n)
            continue
        if not same_content:
            problems.append("page %d: content data differ from page %d's" % (n, i + 1))
        for key in PAGE_KEYS:
            a = norm(inherited(orig, "/" + key), src_pages)
            b = norm(inherited(page, "/" + key), out_pages)
            if a != b:
                problems.append("page %d: /%s differs" % (n, key))
        written = resource_objects(page)
        for slot, og in resource_objects(orig).items():
            if slot in written:
                shared_src[og].add(written[slot])
    for og, copies in shared_src.items():
        if len(copies) > 1:
            problems.append("object %d %d of IN is written %d times" % (og[0], og[1], len(copies)))
    if anywhere:
        print("kept %d of %d pages" % (len(out.pages) - rewritten, len(out.pages)))
    for p in problems:
        print(p)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
