#!/usr/bin/python3
"""Prints, as JSON, what a save must keep of a PDF's annotations, form and private data, read
by pikepdf: the annotations of each subtype, the pop-ups linked both ways to their parent,
replies that lead to the annotation they answer, the additional-action triggers of widgets
and field nodes, the form's /XFA, the catalog's and pages' /PieceInfo keys, the associated
files (/AF) of the catalog, pages and annotations with their data, and the page each link
leads to (a /Dest name looked up in /Names /Dests or /Dests).

usage: annots_kept_oracle.py FILE.pdf
"""

import collections
import hashlib
import json
import sys

import pikepdf


def name_tree_lookup(node, key, depth=0):
    if node is None or depth > 32:
        return None
    names = node.get("/Names")
    if names is not None:
        for i in range(0, len(names) - 1, 2):
            if bytes(names[i]) == key:
                return names[i + 1]
    for kid in node.get("/Kids", []) or []:
        limits = kid.get("/Limits")
        if limits is not None and not (bytes(limits[0]) <= key <= bytes(limits[1])):
            continue
        found = name_tree_lookup(kid, key, depth + 1)
        if found is not None:
            return found
    return None


def resolve_dest(pdf, dest, pages):
    if isinstance(dest, (pikepdf.Name, pikepdf.String)):
        key = bytes(dest)[1:] if isinstance(dest, pikepdf.Name) else bytes(dest)
        found = None
        names = pdf.Root.get("/Names")
        if names is not None and "/Dests" in names:
            found = name_tree_lookup(names.Dests, key)
        if found is None and "/Dests" in pdf.Root:
            found = pdf.Root.Dests.get("/" + key.decode("latin-1"))
        dest = found
    if isinstance(dest, pikepdf.Dictionary):
        dest = dest.get("/D")
    if isinstance(dest, pikepdf.Array) and len(dest) > 0:
        target = dest[0]
        if isinstance(target, pikepdf.Dictionary):
            return pages.get(target.objgen)
        if isinstance(target, int):
            return int(target)
    return None


def files_of(value):
    out = []
    for filespec in value if isinstance(value, pikepdf.Array) else []:
        ef = filespec.get("/EF") if isinstance(filespec, pikepdf.Dictionary) else None
        data = ef.F.read_bytes() if ef is not None and "/F" in ef else b""
        out.append([str(filespec.get("/F", "")), hashlib.sha1(data).hexdigest()[:12]])
    return out


def facts(path):
    with pikepdf.open(path) as pdf:
        pages = {p.objgen: i for i, p in enumerate(pdf.pages)}
        kinds = collections.Counter()
        popups = 0
        replies = []
        widget_triggers = []
        links = []
        annot_files = []
        page_piece = []
        page_files = []
        for index, page in enumerate(pdf.pages):
            if "/PieceInfo" in page.obj:
                page_piece.append([index, sorted(page.obj.PieceInfo.keys())])
            if "/AF" in page.obj:
                page_files.append([index, files_of(page.obj.AF)])
            for a in page.obj.get("/Annots", []) or []:
                if not isinstance(a, pikepdf.Dictionary):
                    continue
                kinds[str(a.get("/Subtype"))] += 1
                pop = a.get("/Popup")
                if isinstance(pop, pikepdf.Dictionary) and "/Parent" in pop \
                        and pop.Parent.objgen == a.objgen:
                    popups += 1
                irt = a.get("/IRT")
                if isinstance(irt, pikepdf.Dictionary):
                    replies.append([str(a.get("/Contents", "")), str(irt.get("/Contents", ""))])
                # An empty /AA holds no trigger.
                if "/AA" in a and isinstance(a.AA, pikepdf.Dictionary) and len(a.AA.keys()):
                    widget_triggers.append(sorted(a.AA.keys()))
                if "/AF" in a:
                    annot_files.append(files_of(a.AF))
                if a.get("/Subtype") == "/Link":
                    dest = a.get("/Dest")
                    if dest is None and "/A" in a and a.A.get("/S") == "/GoTo":
                        dest = a.A.get("/D")
                    links.append(resolve_dest(pdf, dest, pages))
        field_triggers = []
        form = pdf.Root.get("/AcroForm")
        if form is not None:
            seen = set()
            stack = list(form.get("/Fields", []) or [])
            while stack:
                node = stack.pop()
                if not isinstance(node, pikepdf.Dictionary) or node.objgen in seen:
                    continue
                seen.add(node.objgen)
                if "/AA" in node and "/Subtype" not in node and len(node.AA.keys()):
                    field_triggers.append(sorted(node.AA.keys()))
                stack += list(node.get("/Kids", []) or [])
        return {
            "kinds": dict(sorted(kinds.items())),
            "popups_linked": popups,
            "replies": sorted(replies),
            "widget_triggers": sorted(widget_triggers),
            "field_triggers": sorted(field_triggers),
            "xfa": form is not None and "/XFA" in form,
            "catalog_piece": sorted(pdf.Root.PieceInfo.keys()) if "/PieceInfo" in pdf.Root else [],
            "catalog_files": files_of(pdf.Root.get("/AF")),
            "page_piece": page_piece,
            "page_files": page_files,
            "annot_files": sorted(annot_files),
            "links": links,
        }


if __name__ == "__main__":
    print(json.dumps(facts(sys.argv[1]), sort_keys=True))
