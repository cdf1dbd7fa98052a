#!/usr/bin/env bash
# Draws the first page of a sample of corpus PDFs in both modes ("scrivet-probe render FILE 1
# --mode raster|shapes") and compares each with pdftoppm -cropbox, taking Ghostscript's
# distance from pdftoppm as the measure of how far two sound renderers may disagree on that
# page. A page passes a mode when our `far` share (raster-diff) is within FACTOR times
# Ghostscript's, or under FLOOR (anti-aliasing and image filtering alone stay below it).
# With METRIC=rmse a page takes part only when both peers draw it, and it passes a mode when
# its root mean square difference (0..1) from either peer is within FACTOR times the peers'
# own RMSE plus FLOOR; this is the corpus check of the first pages, e.g.
#   METRIC=rmse STRIDE=1 OFFSET=0 DPI=50 CORPUS=../shared/corpus/pdf/pdfjs PEERS=../peers50
# Prints one line per file and mode that fails, then the pass counts, then the pages that
# pass as raster and fail as objects.
# PAGES picks the pages of each file: "1" (the default), "2-" (page 2 to the last), "3-9", with
# PAGESTEP (1) taking every n-th of them and MAXPAGES (0: no cap) at most that many per file.
# Usage: bench/render_sample_vs_peers.sh [PROBE]
#   env: STRIDE (40), OFFSET (7; pick one the tests' sample does not use), DPI (72),
#        FACTOR (1.5), FLOOR (0.02), JOBS (3), CORPUS (../shared/corpus/pdf), KEEP (folder for
#        the images of failing pages), PEERS (folder for one DPI that keeps the peers' images between runs,
#        so that a second run at the same DPI only renders ours), ALL (1: a line for every file
#        and mode, passing or not), METRIC (far or rmse)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
probe=${1:-$root/build/release/bin/scrivet-probe}
corpus=${CORPUS:-$root/../shared/corpus/pdf}
[ -d "$corpus" ] || corpus=$root/../../shared/corpus/pdf
export QT_QPA_PLATFORM=offscreen
/usr/bin/python3 - "$probe" "$corpus" <<'PY'
import os, re, shutil, subprocess, sys, tempfile, concurrent.futures as cf
probe, corpus = sys.argv[1:3]
stride = int(os.environ.get("STRIDE", "40")); offset = int(os.environ.get("OFFSET", "7"))
dpi = os.environ.get("DPI", "72"); jobs = int(os.environ.get("JOBS", "3"))
factor = float(os.environ.get("FACTOR", "1.5")); floor = float(os.environ.get("FLOOR", "0.02"))
keep = os.environ.get("KEEP"); peers = os.environ.get("PEERS"); every = os.environ.get("ALL") == "1"
rmse = os.environ.get("METRIC", "far") == "rmse"
if peers:
    peers = os.path.abspath(peers)
files = sorted(os.path.join(d, f) for d, _, fs in os.walk(corpus) for f in fs
               if f.lower().endswith(".pdf"))[offset::stride]
pages_spec = os.environ.get("PAGES", "1"); page_step = int(os.environ.get("PAGESTEP", "1"))
max_pages = int(os.environ.get("MAXPAGES", "0"))

def page_count(f):
    p = subprocess.run(["pdfinfo", f], capture_output=True, text=True, errors="replace")
    m = re.search(r"^Pages:\s+(\d+)", p.stdout, re.M)
    return int(m.group(1)) if m else 0

def pages_of(f):
    first, dash, last = pages_spec.partition("-")
    first = int(first)
    if not dash:
        return [first]
    n = page_count(f)
    last = min(int(last), n) if last else n
    pages = list(range(first, last + 1, page_step))
    return pages[:max_pages] if max_pages else pages

if pages_spec == "1":
    items = [(f, 1) for f in files]
else:
    with cf.ThreadPoolExecutor(jobs) as pool:
        items = [(f, p) for f, ps in zip(files, pool.map(pages_of, files)) for p in ps]
out = tempfile.mkdtemp()

def run(cmd, timeout=120):
    try:
        return subprocess.run(cmd, capture_output=True, text=True, timeout=timeout).returncode
    except subprocess.TimeoutExpired:
        return -1

def far(a, b):
    # The share of far samples, or with METRIC=rmse the RMSE on a 0..1 scale.
    p = subprocess.run([probe, "raster-diff", a, b], capture_output=True, text=True)
    m = re.search(r"mse=([0-9.]+)" if rmse else r"far=([0-9.]+)", p.stdout)
    if not m:
        return None
    return float(m.group(1)) ** 0.5 / 255 if rmse else float(m.group(1))

def peer_images(f, page, base):
    # The peers' images of f, from the PEERS folder when an earlier run left them there.
    if peers:
        os.makedirs(peers, exist_ok=True)
        # One folder per DPI: the file's path under the corpus (and the page after the first)
        # names its images.
        tag = os.path.relpath(f, corpus)[:-4].replace(os.sep, "__")
        if page != 1:
            tag += "@%d" % page
        cached = os.path.join(peers, tag)
        if os.path.exists(cached + "-p.ppm"):
            for side in ("p", "g"):
                if os.path.exists(cached + "-%s.ppm" % side):
                    shutil.copy(cached + "-%s.ppm" % side, base + "-%s.ppm" % side)
            return True
    if run(["pdftoppm", "-cropbox", "-r", dpi, "-f", str(page), "-l", str(page), "-singlefile",
            f, base + "-p"]) != 0 or not os.path.exists(base + "-p.ppm"):
        return False
    run(["gs", "-q", "-dNOPAUSE", "-dBATCH", "-dSAFER", "-dUseCropBox", "-sDEVICE=ppmraw",
         "-r" + dpi, "-dFirstPage=%d" % page, "-dLastPage=%d" % page, "-dTextAlphaBits=4",
         "-dGraphicsAlphaBits=4", "-o", base + "-g.ppm", f])
    if peers:
        for side in ("p", "g"):
            if os.path.exists(base + "-%s.ppm" % side):
                shutil.copy(base + "-%s.ppm" % side, cached + "-%s.ppm" % side)
    return True

def one(i_item):
    i, (f, page) = i_item
    base = os.path.join(out, str(i))
    if not peer_images(f, page, base):
        return f, page, None
    gs = far(base + "-g.ppm", base + "-p.ppm") if os.path.exists(base + "-g.ppm") else None
    if rmse and gs is None:
        return f, page, None
    res = {"gs": gs}
    for mode in ("raster", "shapes"):
        o = base + "-" + mode + ".ppm"
        rc = run([probe, "render", f, str(page), "--dpi", dpi, "--mode", mode, "--out", o])
        res[mode] = far(o, base + "-p.ppm") if rc == 0 and os.path.exists(o) else None
        if rmse and res[mode] is not None:
            # As close to either peer as the peers are to each other.
            res[mode] = min(res[mode], far(o, base + "-g.ppm"))
    return f, page, res

counts = {"raster": [0, 0], "shapes": [0, 0]}
raster_only = []
with cf.ThreadPoolExecutor(jobs) as pool:
    for i, (f, page, res) in enumerate(pool.map(one, enumerate(items))):
        if res is None:
            continue
        name = os.path.relpath(f, corpus) + ("" if page == 1 else "@%d" % page)
        if rmse:
            limit = factor * res["gs"] + floor
        else:
            limit = max(floor, factor * res["gs"]) if res["gs"] is not None else floor
        passed = {}
        for mode in ("raster", "shapes"):
            counts[mode][1] += 1
            ok = res[mode] is not None and res[mode] <= limit
            counts[mode][0] += ok
            passed[mode] = ok
            if not ok or every:
                print("%s %s far=%s gs=%s%s" % (mode, name, res[mode],
                                                 res["gs"], "" if ok else " FAIL"), flush=True)
            if not ok:
                if keep:
                    os.makedirs(keep, exist_ok=True)
                    for tag in ("p", "g", mode):
                        src = os.path.join(out, "%d-%s.ppm" % (i, tag))
                        if os.path.exists(src):
                            stem = os.path.basename(f)[:-4] + ("" if page == 1 else "@%d" % page)
                            shutil.copy(src, os.path.join(keep, "%s-%s.ppm" % (stem, tag)))
        if passed["raster"] and not passed["shapes"]:
            raster_only.append(name)
for mode, (ok, n) in counts.items():
    if rmse:
        print("%s: %d of %d pages within %.1fx the peers' RMSE + %.2f of a peer"
              % (mode, ok, n, factor, floor))
    else:
        print("%s: %d of %d pages within %.1fx Ghostscript's distance from pdftoppm (or far <= %.2f)"
              % (mode, ok, n, factor, floor))
print("right as raster, wrong as objects: %d %s" % (len(raster_only), " ".join(raster_only)))
shutil.rmtree(out)
PY
