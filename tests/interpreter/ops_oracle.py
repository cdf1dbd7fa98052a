#!/usr/bin/python3
"""Compares `scrivet-probe ops` with pikepdf's parse_content_stream, page by page.

Usage: ops_oracle.py PROBE [--max-pages N] FILE...
Prints one line per page pikepdf parses: "FILE PAGE exact" or "FILE PAGE differ: REASON".
Pages pikepdf cannot parse, and files it cannot open, are left out. Numbers match within
1e-5 (relative for large values), strings and names byte for byte; inline images match by
their dictionary and their data length within 2 bytes.
"""
import math
import re
import subprocess
import sys

import pikepdf

TOKEN = re.compile(rb"<<|>>|\[|\]|<[0-9a-fA-F]*>|/[^\s\[\]<>/]*|[^\s\[\]<>/]+")


def unescape_name(text):
    out = bytearray()
    i = 0
    while i < len(text):
        if text[i:i + 1] == b"#" and i + 2 < len(text) + 1:
            out.append(int(text[i + 1:i + 3], 16))
            i += 3
        else:
            out += text[i:i + 1]
            i += 1
    return bytes(out)


def parse_values(tokens, i=0, end=None):
    """Values from tokens[i:] up to the closing token `end`; returns (values, next index)."""
    values = []
    while i < len(tokens):
        t = tokens[i]
        if end is not None and t == end:
            return values, i + 1
        if t == b"[":
            v, i = parse_values(tokens, i + 1, b"]")
            values.append(("arr", v))
            continue
        if t == b"<<":
            v, i = parse_values(tokens, i + 1, b">>")
            values.append(("dict", dict(zip([k[1] for k in v[0::2]], v[1::2]))))
            continue
        if t.startswith(b"<"):
            values.append(("str", bytes.fromhex(t[1:-1].decode())))
        elif t.startswith(b"/"):
            values.append(("name", unescape_name(t[1:])))
        elif t in (b"true", b"false"):
            values.append(("bool", t == b"true"))
        elif t == b"null":
            values.append(("null",))
        elif t == b"R" and len(values) >= 2:
            g = values.pop()
            n = values.pop()
            values.append(("ref", int(n[1]), int(g[1])))
        else:
            values.append(("num", float(t)))
        i += 1
    return values, i


def parse_line(line):
    if line.startswith(b"stop "):
        return ("stop",)
    if b"BI << " in line and line.endswith(b" EI"):
        head, rest = line.split(b"BI ", 1)
        dict_text, count = rest.rsplit(b" ID n=", 1)
        operands, _ = parse_values(TOKEN.findall(head))
        d, _ = parse_values(TOKEN.findall(dict_text))
        return ("BI", operands, d[0] if d else ("dict", {}), int(count[:-3]))
    tokens = TOKEN.findall(line)
    operands, _ = parse_values(tokens[:-1])
    return (tokens[-1], operands)


def ours(probe, path):
    """Operators of every page, from one probe run: {page number: [instruction]}."""
    out = subprocess.run([probe, "ops", path, "--all"], capture_output=True, timeout=300)
    pages = {}
    current = None
    for line in out.stdout.split(b"\n"):
        if not line:
            continue
        if line.startswith(b"page ") and line[5:].isdigit():
            current = pages.setdefault(int(line[5:]), [])
            continue
        if current is not None:
            current.append(parse_line(line))
    return pages


def convert(obj):
    if isinstance(obj, pikepdf.Name):
        return ("name", unescape_name(obj.unparse()[1:]))
    if isinstance(obj, pikepdf.String):
        return ("str", bytes(obj))
    if isinstance(obj, bool):
        return ("bool", obj)
    if isinstance(obj, (int, float)):
        return ("num", float(obj))
    if obj is None:
        return ("null",)
    if isinstance(obj, pikepdf.Array):
        return ("arr", [convert(x) for x in obj])
    if isinstance(obj, pikepdf.Dictionary):
        return ("dict", {unescape_name(k.encode("latin-1")[1:]): convert(v)
                         for k, v in obj.items()})
    try:
        return ("num", float(obj))
    except (TypeError, ValueError):
        return ("other", repr(obj))


def theirs(page):
    result = []
    for instr in pikepdf.parse_content_stream(page):
        if isinstance(instr, pikepdf.ContentStreamInlineImage):
            image = instr.iimage
            pairs = list(image._image_object)
            d = {}
            for k, v in zip(pairs[0::2], pairs[1::2]):
                d[unescape_name(k.unparse()[1:])] = convert(v)
            raw = image.unparse()
            start = raw.find(b"\nID\n") + 4
            data = raw[start:-3] if raw.endswith(b"\nEI") else raw[start:]
            result.append(("BI", [], ("dict", d), len(data)))
            continue
        result.append((bytes(str(instr.operator), "latin-1"),
                       [convert(x) for x in instr.operands]))
    return result


def same(a, b):
    if a[0] != b[0]:
        return False
    if a[0] == "num":
        x, y = a[1], b[1]
        return abs(x - y) <= 1e-5 * max(1.0, abs(x), abs(y))
    if a[0] == "arr":
        return len(a[1]) == len(b[1]) and all(same(x, y) for x, y in zip(a[1], b[1]))
    if a[0] == "dict":
        return a[1].keys() == b[1].keys() and all(same(a[1][k], b[1][k]) for k in a[1])
    return a == b


def compare(mine, other):
    for i, (m, o) in enumerate(zip(mine, other)):
        if m[0] == "stop":
            return "operator %d: our run stopped" % i
        if m[0] != o[0]:
            return "operator %d: %r vs %r" % (i, m[0], o[0])
        if m[0] == "BI":
            if not same(m[2], o[2]) or abs(m[3] - o[3]) > 2:
                return "operator %d: inline image %r/%d vs %r/%d" % (i, m[2], m[3], o[2], o[3])
            continue
        if len(m[1]) != len(o[1]) or not all(same(x, y) for x, y in zip(m[1], o[1])):
            return "operator %d %s: %r vs %r" % (i, m[0].decode("latin-1"), m[1], o[1])
    if len(mine) != len(other):
        return "%d operators vs %d" % (len(mine), len(other))
    return None


def main():
    probe = sys.argv[1]
    paths = sys.argv[2:]
    max_pages = None
    if paths[:1] == ["--max-pages"]:
        max_pages = int(paths[1])
        paths = paths[2:]
    for path in paths:
        try:
            pdf = pikepdf.open(path)
        except Exception:
            continue
        with pdf:
            mine = None
            for number, page in enumerate(pdf.pages, start=1):
                if max_pages is not None and number > max_pages:
                    break
                try:
                    other = theirs(page)
                except Exception:
                    continue
                if mine is None:
                    try:
                        mine = ours(probe, path)
                    except subprocess.TimeoutExpired:
                        print("%s %d differ: probe timed out" % (path, number), flush=True)
                        break
                reason = compare(mine.get(number, []), other)
                print("%s %d %s" % (path, number, "exact" if reason is None
                                    else "differ: " + reason[:300]), flush=True)


if __name__ == "__main__":
    main()
