#!/usr/bin/python3
"""Checks that a plain save keeps what the user did not change, on a sample of real files.

For each file: scrivet-probe save IN S1, then save S1 S2, and compares with outside tools:
  render  pdftoppm at 100 dpi of the first five pages, PSNR of each page >= 45 dB; a page under
          45 dB whose original pdftoppm and Ghostscript draw differently (PSNR under PEER_DB)
          is counted apart, not as a failure
  images  pdfimages -list: per page, the same images (type, size, colour space, components,
          bits, encoding)
  fonts   pdffonts: every embedded font still embedded
  text    pdftotext: the same words
  meta    pikepdf: /Metadata kept, /CreationDate equal
  widgets pikepdf: per page, as many widgets with /AP as before
  actions pikepdf: outline and link action types equal
  check   qpdf --check clean (or failing as it fails on the original)
  resave  the second save renders pixel-identical to the first, same fonts and images

Usage: save_keeps_sample.py PROBE FILE...   (bench/save_keeps_sample.sh picks the sample)
Environment: JOBS (parallel files, default 3), PEER_DB (default 25), KEEP (folder to keep the
outputs of failing files in), TIMEOUT (seconds per tool run, default 180).
"""
import collections
import concurrent.futures
import math
import os
import re
import shutil
import subprocess
import sys
import tempfile

import numpy
import pikepdf

PAGES = 5
DPI = 100
GOAL_DB = 45.0
PEER_DB = float(os.environ.get("PEER_DB", "25"))
TIMEOUT = int(os.environ.get("TIMEOUT", "180"))


def run(args, timeout=TIMEOUT):
    try:
        p = subprocess.run(args, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                           timeout=timeout)
        return p.returncode, p.stdout.decode("latin-1"), p.stderr.decode("latin-1")
    except subprocess.TimeoutExpired:
        return -999, "", "timeout"


def read_pnm(path):
    with open(path, "rb") as f:
        data = f.read()
    # Header: magic, width, height, maxval, each separated by white space.
    fields = []
    pos = 0
    while len(fields) < 4:
        while data[pos:pos + 1].isspace():
            pos += 1
        if data[pos:pos + 1] == b"#":
            pos = data.index(b"\n", pos)
            continue
        end = pos
        while not data[end:end + 1].isspace():
            end += 1
        fields.append(data[pos:end])
        pos = end
    pos += 1
    magic, w, h = fields[0], int(fields[1]), int(fields[2])
    ch = 3 if magic == b"P6" else 1
    return numpy.frombuffer(data, dtype=numpy.uint8, count=w * h * ch,
                            offset=pos).reshape(h, w, ch)


def psnr(a, b):
    if a is None or b is None or a.shape != b.shape:
        return 0.0
    d = a.astype(numpy.float64) - b.astype(numpy.float64)
    mse = float(numpy.mean(d * d))
    return math.inf if mse == 0 else 10 * math.log10(255.0 * 255.0 / mse)


def peer_psnr(a, b):
    """PSNR of two peers' drawings of one page: they may round the page size differently by
    a pixel or two, so the common part is compared."""
    if a is None or b is None:
        return 0.0
    h, w = min(a.shape[0], b.shape[0]), min(a.shape[1], b.shape[1])
    if abs(a.shape[0] - b.shape[0]) > 2 or abs(a.shape[1] - b.shape[1]) > 2:
        return 0.0
    if a.shape[2] != b.shape[2]:
        a, b = a.mean(axis=2, keepdims=True), b.mean(axis=2, keepdims=True)
    return psnr(a[:h, :w], b[:h, :w])


def render_pdftoppm(pdf, folder, stem):
    rc, _, err = run(["pdftoppm", "-r", str(DPI), "-f", "1", "-l", str(PAGES), pdf,
                      os.path.join(folder, stem)])
    pages = {}
    for name in os.listdir(folder):
        m = re.fullmatch(re.escape(stem) + r"-0*(\d+)\.p[pg]m", name)
        if m:
            pages[int(m.group(1))] = os.path.join(folder, name)
    return rc, pages


def render_gs(pdf, page, out):
    rc, _, _ = run(["gs", "-q", "-dBATCH", "-dNOPAUSE", "-dSAFER", "-sDEVICE=ppmraw",
                    "-r%d" % DPI, "-dUseCropBox", "-dTextAlphaBits=4", "-dGraphicsAlphaBits=4",
                    "-dFirstPage=%d" % page, "-dLastPage=%d" % page, "-o", out, pdf])
    return read_pnm(out) if rc == 0 and os.path.exists(out) and os.path.getsize(out) else None


def page_count(pdf):
    rc, out, _ = run(["pdfinfo", pdf], timeout=60)
    m = re.search(r"^Pages:\s+(\d+)", out, re.M)
    return int(m.group(1)) if m else -1


def images_list(pdf):
    """pdfimages -list rows by page: (type, width, height, color, comp, bpc, enc)."""
    rc, out, _ = run(["pdfimages", "-list", pdf])
    if rc != 0:
        return None
    rows = collections.defaultdict(collections.Counter)
    for line in out.splitlines()[2:]:
        f = line.split()
        if len(f) < 10:
            continue
        rows[int(f[0])][tuple(f[2:9])] += 1
    return rows


def fonts_list(pdf):
    """pdffonts rows: Counter of (name, type, embedded)."""
    rc, out, _ = run(["pdffonts", pdf])
    if rc != 0:
        return None
    fonts = collections.Counter()
    lines = out.splitlines()
    if len(lines) < 2:
        return fonts
    # Columns are fixed-width; the dashes line gives their extents.
    spans = [(m.start(), m.end()) for m in re.finditer(r"-+", lines[1])]
    for line in lines[2:]:
        cols = [line[s:e + 1].strip() for s, e in spans]
        if len(cols) < 4:
            continue
        name = re.sub(r"^[A-Z]{6}\+", "", cols[0])
        kind = cols[1]
        emb = cols[3] if len(spans) == 7 else cols[2]
        fonts[(name, kind, emb)] += 1
    return fonts


def words(pdf):
    rc, out, _ = run(["pdftotext", "-enc", "UTF-8", pdf, "-"])
    return None if rc != 0 else out.split()


def action_types(pdf):
    """Outline and link action types, /Metadata presence, /CreationDate, widgets with /AP."""
    r = {"metadata": False, "created": None, "outline": [], "links": [], "widgets_ap": []}
    try:
        with pikepdf.open(pdf) as p:
            root = p.Root
            r["metadata"] = "/Metadata" in root
            info = p.trailer.get("/Info")
            if info is not None and "/CreationDate" in info:
                r["created"] = str(info.CreationDate)

            def kind(node):
                if "/A" in node:
                    a = node.A
                    if isinstance(a, pikepdf.Dictionary) and "/S" in a:
                        return str(a.S)
                    return "A?"
                if "/Dest" in node:
                    return "Dest"
                return "-"

            seen = set()
            outlines = root.get("/Outlines")
            stack = []
            if isinstance(outlines, pikepdf.Dictionary) and "/First" in outlines:
                stack.append(outlines.First)
            while stack and len(r["outline"]) < 100000:
                node = stack.pop()
                if not isinstance(node, pikepdf.Dictionary):
                    continue
                key = node.objgen
                if key != (0, 0) and key in seen:
                    continue
                seen.add(key)
                r["outline"].append(kind(node))
                if "/Next" in node:
                    stack.append(node.Next)
                if "/First" in node:
                    stack.append(node.First)
            for page in p.pages:
                links, ap = [], 0
                annots = page.obj.get("/Annots")
                if isinstance(annots, pikepdf.Array):
                    for a in annots:
                        if not isinstance(a, pikepdf.Dictionary):
                            continue
                        sub = a.get("/Subtype")
                        if sub == "/Link":
                            links.append(kind(a))
                        elif sub == "/Widget" and "/AP" in a:
                            ap += 1
                r["links"].append(links)
                r["widgets_ap"].append(ap)
    except Exception as e:  # noqa: BLE001 - the oracle's own failure is a finding
        r["error"] = str(e)[:120]
    return r


def qpdf_check(pdf):
    rc, out, err = run(["qpdf", "--check", pdf])
    if rc == 0:
        return None
    text = (out + err).strip().splitlines()
    # A fatal error (rc 2) is the last line; warnings before it differ between a damaged
    # original and its clean copy.
    if rc == 2 and text:
        return "rc=%d %s" % (rc, text[-1][:160])
    bad = [t for t in text if "WARNING" in t or "ERROR" in t or "error" in t.lower()]
    return "rc=%d %s" % (rc, (bad or text or ["?"])[0][:160])


def same_problem(a, b):
    """Two qpdf --check results that differ only in file names, offsets and numbers."""
    def norm(t):
        return re.sub(r"\d+", "N", re.sub(r"\S+\.pdf", "F", t))
    return norm(a) == norm(b)


def counter_diff(a, b):
    missing = a - b
    extra = b - a
    parts = []
    if missing:
        parts.append("lost " + ", ".join("%s%s" % (" ".join(k), "" if n == 1 else " x%d" % n)
                                           for k, n in list(missing.items())[:3]))
    if extra:
        parts.append("new " + ", ".join("%s%s" % (" ".join(k), "" if n == 1 else " x%d" % n)
                                          for k, n in list(extra.items())[:3]))
    return "; ".join(parts)


def check_file(probe, path):
    res = {"file": path, "fails": {}, "pages": [], "excluded": 0, "note": "", "notes": [], "all": []}
    tmp = tempfile.mkdtemp(prefix="savekeeps")
    try:
        s1 = os.path.join(tmp, "s1.pdf")
        s2 = os.path.join(tmp, "s2.pdf")
        rc, out, err = run([probe, "save", path, s1])
        if rc != 0 or not os.path.exists(s1):
            peers = page_count(path)
            if peers < 0:
                res["note"] = "skip: peers cannot open it either"
            else:
                msg = (err.strip().splitlines() or ["?"])[-1][:120]
                res["fails"]["save"] = "rc=%d %s" % (rc, msg)
            return res
        n0, n1 = page_count(path), page_count(s1)
        if n0 >= 0 and n0 != n1:
            res["fails"]["pages"] = "%d -> %d" % (n0, n1)

        # Render: first five pages of the original and of the first save.
        od, sd = os.path.join(tmp, "o"), os.path.join(tmp, "s")
        os.mkdir(od)
        os.mkdir(sd)
        orc, opages = render_pdftoppm(path, od, "p")
        _, spages = render_pdftoppm(s1, sd, "p")
        low = []
        for pg in sorted(opages):
            a = read_pnm(opages[pg])
            b = read_pnm(spages[pg]) if pg in spages else None
            v = psnr(a, b)
            res["all"].append(v)
            if v >= GOAL_DB:
                res["pages"].append(v)
                continue
            # Under the goal: does Ghostscript draw the original as pdftoppm does?
            g = render_gs(path, pg, os.path.join(tmp, "gs.ppm"))
            peers = peer_psnr(a, g)
            # Pages of other sizes (gs placing the boxes otherwise) say nothing of how the
            # peers draw: such a page is not left out.
            sized = g is not None and a is not None and (
                abs(a.shape[0] - g.shape[0]) > 2 or abs(a.shape[1] - g.shape[1]) > 2)
            if peers < PEER_DB and not sized:
                res["excluded"] += 1
                res["notes"].append("p%d %.1f dB left out: pdftoppm and gs %s" % (
                    pg, v, "differ by %.1f dB" % peers if g is not None else "(gs failed)"))
                continue
            res["pages"].append(v)
            if a is not None and b is not None and a.shape != b.shape:
                # Reported apart: a page drawn a pixel larger or smaller (its box moved)
                # is under the goal although its drawing may be the same.
                low.append("p%d size %dx%d -> %dx%d (%.1f dB on the common part)" % (
                    pg, a.shape[1], a.shape[0], b.shape[1], b.shape[0], peer_psnr(a, b)))
            else:
                low.append("p%d %.1f" % (pg, v))
        if low:
            res["fails"]["render"] = " ".join(low)

        i0, i1 = images_list(path), images_list(s1)
        if i0 is not None:
            if i1 is None:
                res["fails"]["images"] = "pdfimages failed on the save"
            else:
                bad = []
                for pg in sorted(set(i0) | set(i1)):
                    d = counter_diff(i0.get(pg, collections.Counter()),
                                     i1.get(pg, collections.Counter()))
                    if d:
                        bad.append("p%d %s" % (pg, d))
                if bad:
                    res["fails"]["images"] = "%d pages: %s" % (len(bad), bad[0][:200])

        f0, f1 = fonts_list(path), fonts_list(s1)
        if f0 is not None:
            if f1 is None:
                res["fails"]["fonts"] = "pdffonts failed on the save"
            else:
                # By name: the writer may store a font in another form (a simple TrueType
                # as a CID font), and may merge two copies of one font.
                emb0 = {k[0] for k in f0 if k[2] == "yes"}
                emb1 = {k[0] for k in f1 if k[2] == "yes"}
                lost = sorted(emb0 - emb1)
                if lost:
                    res["fails"]["fonts"] = "no longer embedded: " + ", ".join(lost[:4])

        w0, w1 = words(path), words(s1)
        if w0 is not None:
            if w1 is None:
                res["fails"]["text"] = "pdftotext failed on the save"
            elif w0 != w1:
                c0, c1 = collections.Counter(w0), collections.Counter(w1)
                if c0 == c1:
                    res["notes"].append("same words, other order")
                else:
                    lost, new = c0 - c1, c1 - c0
                    res["fails"]["text"] = "%d/%d words lost, %d new: %s | %s" % (
                        sum(lost.values()), len(w0), sum(new.values()),
                        " ".join(list(lost)[:5])[:80], " ".join(list(new)[:5])[:80])

        a0, a1 = action_types(path), action_types(s1)
        if "error" in a1 and "error" not in a0:
            res["fails"]["pikepdf"] = a1["error"]
        elif "error" not in a0:
            if a0["metadata"] and not a1["metadata"]:
                res["fails"]["metadata"] = "/Metadata lost"
            if a0["created"] != a1["created"]:
                res["fails"]["created"] = "%s -> %s" % (a0["created"], a1["created"])
            wl = [i + 1 for i, (x, y) in enumerate(zip(a0["widgets_ap"], a1["widgets_ap"]))
                  if y < x]
            if wl:
                res["fails"]["widgets"] = "fewer widgets with /AP on pages %s" % wl[:5]
            if a0["outline"] != a1["outline"]:
                res["fails"]["outline"] = "%s -> %s" % (
                    dict(collections.Counter(a0["outline"])),
                    dict(collections.Counter(a1["outline"])))
            if a0["links"] != a1["links"]:
                pl = [i + 1 for i, (x, y) in enumerate(zip(a0["links"], a1["links"])) if x != y]
                c0 = collections.Counter(t for x in a0["links"] for t in x)
                c1 = collections.Counter(t for x in a1["links"] for t in x)
                res["fails"]["links"] = "pages %s: %s -> %s" % (pl[:5], dict(c0), dict(c1))

        q = qpdf_check(s1)
        if q:
            # The original failing the same way (a password qpdf needs for both, a stream
            # kept as read that qpdf cannot decode in either) is no fault of the save.
            q0 = qpdf_check(path)
            if q0 and same_problem(q0, q):
                res["notes"].append("qpdf --check fails on the original too: %s" % q0[:100])
            else:
                res["fails"]["check"] = q

        # Second save: pixel-identical to the first, the same fonts and images.
        rc, _, err = run([probe, "save", s1, s2])
        if rc != 0:
            res["fails"]["resave"] = "second save failed: %s" % (
                (err.strip().splitlines() or ["?"])[-1][:100])
        else:
            td = os.path.join(tmp, "t")
            os.mkdir(td)
            _, tpages = render_pdftoppm(s2, td, "p")
            diff = []
            for pg in sorted(set(spages) | set(tpages)):
                if pg not in spages or pg not in tpages:
                    diff.append("p%d missing" % pg)
                    continue
                v = psnr(read_pnm(spages[pg]), read_pnm(tpages[pg]))
                if v != math.inf:
                    diff.append("p%d %.1f" % (pg, v))
            if diff:
                res["fails"]["resave"] = "pixels: " + " ".join(diff)
            elif f1 is not None and fonts_list(s2) != f1:
                res["fails"]["resave"] = "fonts: " + counter_diff(f1, fonts_list(s2) or
                                                                  collections.Counter())
            elif i1 is not None and images_list(s2) != i1:
                res["fails"]["resave"] = "images differ"
        return res
    finally:
        keep = os.environ.get("KEEP")
        if keep and res["fails"]:
            dest = os.path.join(keep, os.path.basename(path))
            os.makedirs(dest, exist_ok=True)
            for n in ("s1.pdf", "s2.pdf"):
                if os.path.exists(os.path.join(tmp, n)):
                    shutil.copy(os.path.join(tmp, n), dest)
        shutil.rmtree(tmp, ignore_errors=True)


def main():
    probe, files = sys.argv[1], sys.argv[2:]
    jobs = int(os.environ.get("JOBS", "3"))
    results = []
    with concurrent.futures.ThreadPoolExecutor(jobs) as pool:
        futures = {pool.submit(check_file, probe, f): f for f in files}
        for fut in concurrent.futures.as_completed(futures):
            try:
                r = fut.result()
            except Exception as e:  # noqa: BLE001 - report and go on with the sample
                r = {"file": futures[fut], "fails": {"driver": str(e)[:160]}, "pages": [],
                     "excluded": 0, "note": "", "notes": [], "all": []}
            results.append(r)
            name = os.path.relpath(r["file"], os.path.dirname(os.path.dirname(r["file"])))
            if r["fails"]:
                print("FAIL %s" % name, flush=True)
                for k, v in r["fails"].items():
                    print("     %-8s %s" % (k, v), flush=True)
            else:
                print("ok   %s%s" % (name, "  (%s)" % r["note"] if r["note"] else ""),
                      flush=True)
            for note in r["notes"]:
                print("     note     %s" % note, flush=True)

    pages = [v for r in results for v in r["pages"]]
    good = sum(1 for v in pages if v >= GOAL_DB)
    excluded = sum(r["excluded"] for r in results)
    skipped = sum(1 for r in results if r["note"])
    counts = collections.Counter(k for r in results for k in r["fails"])
    print()
    print("files %d, skipped (peers cannot open) %d, clean %d" % (
        len(results), skipped, sum(1 for r in results if not r["fails"] and not r["note"])))
    print("pages >= %.0f dB: %d/%d = %.1f %% (goal >= 95 %%), %d pages drawn differently by "
          "the peers left out" % (GOAL_DB, good, len(pages),
                                  100.0 * good / len(pages) if pages else 100.0, excluded))
    every = [v for r in results for v in r["all"]]
    print("pages >= %.0f dB with none left out: %d/%d = %.1f %%" % (
        GOAL_DB, sum(1 for v in every if v >= GOAL_DB), len(every),
        100.0 * sum(1 for v in every if v >= GOAL_DB) / len(every) if every else 100.0))
    for k in ("save", "pages", "render", "images", "fonts", "text", "metadata", "created",
              "widgets", "outline", "links", "check", "resave", "pikepdf", "driver"):
        if counts.get(k):
            print("  %-8s failed on %d files" % (k, counts[k]))
    return 0 if not counts else 1


if __name__ == "__main__":
    sys.exit(main())
