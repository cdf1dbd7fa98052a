#!/usr/bin/python3
# The logical structure of a PDF file as pikepdf reads it, as one JSON line: the number of
# structure elements the tree reaches, /MarkInfo, each page's /StructParents, and per page
# the marked-content ids the tree names there and those its content holds (BDC operators,
# inline or through /Properties), with the ids named twice in one page's content. With
# the ids the tree names on each page that the content lacks ("dangling"), and the sections
# page 1 opens as paths of tags (the nesting as written).
#
#   struct_tree_check.py FILE            -> {"elements":..,"pages":[{"named":[..],"content":[..]}..]}
#   struct_tree_check.py FILE TEXT       -> also "owner": the ids around the text TEXT on
#                                           page 1 (a word that keeps its id across a save)
import json
import sys

import pikepdf


def elements(pdf):
    """Every structure element the tree reaches, each once, with the page it names."""
    root = pdf.Root.get('/StructTreeRoot')
    out = []
    if root is None:
        return out
    seen = set()
    stack = [(root.get('/K'), None)]
    while stack:
        node, page = stack.pop()
        if node is None:
            continue
        if isinstance(node, pikepdf.Array):
            for kid in node:
                stack.append((kid, page))
            continue
        if not isinstance(node, pikepdf.Dictionary):
            continue
        if node.is_indirect:
            key = node.objgen
            if key in seen:
                continue
            seen.add(key)
        if '/MCID' in node or '/Obj' in node:
            continue
        out.append(node)
        stack.append((node.get('/K'), node.get('/Pg', page)))
    return out


def named_ids(pdf):
    """The ids the tree names, by page index."""
    index = {p.objgen: i for i, p in enumerate(pdf.pages)}
    named = {}
    for e in elements(pdf):
        pg = e.get('/Pg')
        kids = e.get('/K')
        kids = list(kids) if isinstance(kids, pikepdf.Array) else ([kids] if kids is not None else [])
        for kid in kids:
            page, mcid = pg, None
            if isinstance(kid, int):
                mcid = int(kid)
            elif isinstance(kid, pikepdf.Dictionary) and '/MCID' in kid and '/Stm' not in kid:
                mcid = int(kid.MCID)
                page = kid.get('/Pg', pg)
            if mcid is None or page is None or not page.is_indirect:
                continue
            if page.objgen in index:
                named.setdefault(index[page.objgen], set()).add(mcid)
    return named


def content_ids(page):
    ids, twice = [], set()
    props = page.obj.get('/Resources', {}).get('/Properties', {}) if '/Resources' in page.obj else {}
    for operands, op in pikepdf.parse_content_stream(page):
        if str(op) != 'BDC' or len(operands) < 2:
            continue
        p = operands[1]
        if isinstance(p, pikepdf.Name):
            p = props.get(str(p)) if props is not None else None
        if isinstance(p, pikepdf.Dictionary) and '/MCID' in p:
            mcid = int(p.MCID)
            if mcid in ids:
                twice.add(mcid)
            ids.append(mcid)
    return sorted(set(ids)), sorted(twice)


def sections(page):
    """Each section the content opens, as the path of tags from the outermost, with its id
    and replacement text: "P#1/Span[Alpha]"."""
    out, stack = [], []
    props = page.obj.get('/Resources', {}).get('/Properties', {}) if '/Resources' in page.obj else {}
    for operands, op in pikepdf.parse_content_stream(page):
        op = str(op)
        if op in ('BDC', 'BMC'):
            label = str(operands[0])[1:] if operands else '?'
            if op == 'BDC' and len(operands) >= 2:
                p = operands[1]
                if isinstance(p, pikepdf.Name):
                    p = props.get(str(p)) if props is not None else None
                if isinstance(p, pikepdf.Dictionary):
                    if '/MCID' in p:
                        label += '#%d' % int(p.MCID)
                    if '/ActualText' in p:
                        label += '[%s]' % str(p.ActualText)
            stack.append(label)
            out.append('/'.join(stack))
        elif op == 'EMC':
            if not stack:
                out.append('unbalanced EMC')
            else:
                stack.pop()
    if stack:
        out.append('unclosed ' + '/'.join(stack))
    return out


def owner_ids(page, text):
    """The ids of the sections whose shown strings hold the text."""
    found = set()
    stack = []
    props = page.obj.get('/Resources', {}).get('/Properties', {}) if '/Resources' in page.obj else {}
    for operands, op in pikepdf.parse_content_stream(page):
        op = str(op)
        if op in ('BDC', 'BMC'):
            mcid = None
            if op == 'BDC' and len(operands) >= 2:
                p = operands[1]
                if isinstance(p, pikepdf.Name):
                    p = props.get(str(p)) if props is not None else None
                if isinstance(p, pikepdf.Dictionary) and '/MCID' in p:
                    mcid = int(p.MCID)
            stack.append(mcid)
        elif op == 'EMC' and stack:
            stack.pop()
        elif op in ('Tj', 'TJ', "'", '"'):
            shown = b''
            for o in operands:
                if isinstance(o, pikepdf.String):
                    shown += bytes(o)
                elif isinstance(o, pikepdf.Array):
                    shown += b''.join(bytes(x) for x in o if isinstance(x, pikepdf.String))
            if text.encode('latin-1', 'replace') in shown:
                found.update(m for m in stack if m is not None)
    return sorted(found)


def main():
    pdf = pikepdf.open(sys.argv[1])
    named = named_ids(pdf)
    pages = []
    for i, page in enumerate(pdf.pages):
        ids, twice = content_ids(page)
        sp = page.obj.get('/StructParents')
        pages.append({'named': sorted(named.get(i, ())), 'content': ids, 'twice': twice,
                      'structParents': int(sp) if sp is not None else None,
                      'dangling': sorted(named.get(i, set()) - set(ids))})
    out = {'elements': len(elements(pdf)), 'markInfo': '/MarkInfo' in pdf.Root,
           'tree': '/StructTreeRoot' in pdf.Root, 'pages': pages,
           'lang': str(pdf.Root.Lang) if '/Lang' in pdf.Root else None,
           'sections': sections(pdf.pages[0]) if len(pdf.pages) else []}
    if len(sys.argv) > 2 and len(pdf.pages):
        out['owner'] = owner_ids(pdf.pages[0], sys.argv[2])
    print(json.dumps(out))


main()
