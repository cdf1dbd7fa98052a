#!/usr/bin/env bash
# Renders page 1 of every corpus PDF (or every STRIDE-th one) with two builds of the probe,
# "scrivet-probe render FILE 1 --dpi D --mode M", and compares their processor times file by
# file: a change to image loading or drawing must leave no page much slower than before.
# The two builds run alternately on the same file; a file that comes out more than 10 %
# (and 20 ms) slower is timed RERUN more times and reported with its best times.
# Usage: bench/render_walk_compare.sh BEFORE_PROBE AFTER_PROBE
#   env: STRIDE (1), DPI (72), MODE (raster), JOBS (3), RERUN (3), CORPUS (../shared/corpus/pdf)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
[ $# -eq 2 ] || { echo "usage: $0 BEFORE_PROBE AFTER_PROBE" >&2; exit 2; }
corpus=${CORPUS:-$root/../shared/corpus/pdf}
[ -d "$corpus" ] || corpus=$root/../../shared/corpus/pdf
export QT_QPA_PLATFORM=offscreen
python3 - "$1" "$2" "$corpus" <<'PY'
import os, sys, subprocess, resource, tempfile, concurrent.futures as cf
before, after, corpus = sys.argv[1:4]
stride = int(os.environ.get("STRIDE", "1")); dpi = os.environ.get("DPI", "72")
mode = os.environ.get("MODE", "raster"); jobs = int(os.environ.get("JOBS", "3"))
rerun = int(os.environ.get("RERUN", "3"))
files = sorted(os.path.join(d, f) for d, _, fs in os.walk(corpus) for f in fs if f.lower().endswith(".pdf"))
files = files[::stride]
out = tempfile.mkdtemp()

def one(i_f):
    i, f = i_f
    # Resource use of children is counted process-wide, so each render is timed from a
    # process of its own.
    res = []
    for probe, tag in ((before, "b%d" % i), (after, "a%d" % i)):
        p = subprocess.run([sys.executable, "-c", TIMER, probe, f, dpi, mode,
                            os.path.join(out, tag + ".ppm")], capture_output=True, text=True)
        res.append(float(p.stdout) if p.stdout.strip() not in ("", "None") else None)
    return f, res[0], res[1]

TIMER = r'''
import resource, subprocess, sys
probe, f, dpi, mode, o = sys.argv[1:6]
try:
    p = subprocess.run([probe, "render", f, "1", "--dpi", dpi, "--mode", mode, "--out", o],
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=120)
    r = resource.getrusage(resource.RUSAGE_CHILDREN)
    print(r.ru_utime + r.ru_stime if p.returncode == 0 else None)
except subprocess.TimeoutExpired:
    print(None)
'''

rows = []
with cf.ThreadPoolExecutor(jobs) as ex:
    for f, b, a in ex.map(one, enumerate(files)):
        rows.append([f, b, a])
slow = [r for r in rows if r[1] and r[2] and r[2] > 1.1 * r[1] and r[2] - r[1] > 0.02]
for r in slow:
    bs, as_ = [r[1]], [r[2]]
    for k in range(rerun):
        _, b, a = one((100000 + k, r[0]))
        if b: bs.append(b)
        if a: as_.append(a)
    r[1], r[2] = min(bs), min(as_)
both = [r for r in rows if r[1] and r[2]]
tb = sum(r[1] for r in both); ta = sum(r[2] for r in both)
print("files %d, rendered by both %d, failed before only %d, after only %d" % (
    len(rows), len(both), sum(1 for r in rows if not r[1] and r[2]), sum(1 for r in rows if r[1] and not r[2])))
print("processor time: before %.1f s, after %.1f s, after/before %.3f" % (tb, ta, ta / tb if tb else 0))
still = [r for r in both if r[2] > 1.1 * r[1] and r[2] - r[1] > 0.02]
print("slower by more than 10 %% and 20 ms after %d re-runs: %d" % (rerun, len(still)))
for r in sorted(still, key=lambda r: r[2] / r[1], reverse=True):
    print("  %-70s %7.3f s -> %7.3f s (%.2fx)" % (os.path.relpath(r[0], corpus), r[1], r[2], r[2] / r[1]))
faster = sorted(both, key=lambda r: r[2] / r[1])[:10]
print("most faster:")
for r in faster:
    print("  %-70s %7.3f s -> %7.3f s (%.2fx)" % (os.path.relpath(r[0], corpus), r[1], r[2], r[2] / r[1]))
PY
