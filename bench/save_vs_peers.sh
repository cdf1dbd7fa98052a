#!/usr/bin/env bash
# Saving a whole document: "scrivet-probe save IN OUT" against "qpdf IN OUT" (a copy) and
# "gs -sDEVICE=pdfwrite -o OUT IN" (a rewrite, like ours) on each file: mean wall time, the
# ratios ours/gs (goal: at most 1) and ours/qpdf, output sizes, and whether --reduce is
# never larger than a plain save.
# Usage: bench/save_vs_peers.sh [FILE...] (default: ../shared/corpus/large/*.pdf).
# Build first: cmake --preset bench && cmake --build build/bench
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bin=${BENCH_BIN:-$root/build/bench/bin}
probe=$bin/scrivet-probe
[ -x "$probe" ] || { echo "missing $probe: cmake --preset bench && cmake --build build/bench" >&2; exit 2; }
command -v gs >/dev/null || { echo "gs missing (ghostscript)" >&2; exit 2; }
command -v qpdf >/dev/null || { echo "qpdf missing" >&2; exit 2; }
if [ $# -eq 0 ]; then
    large=$root/../shared/corpus/large
    [ -d "$large" ] || large=$root/../../shared/corpus/large
    files=("$large"/*.pdf)
else
    files=("$@")
fi
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

mean_ms() {
    if command -v hyperfine >/dev/null; then
        hyperfine -N --warmup 1 --min-runs 3 --export-json "$tmp/h.json" "$*" >/dev/null 2>&1 || { echo nan; return; }
        python3 -c 'import json,sys; print("%.1f" % (json.load(open(sys.argv[1]))["results"][0]["mean"]*1000))' "$tmp/h.json"
    else
        local start end
        start=$(date +%s%N)
        for _ in 1 2 3; do "$@" >/dev/null 2>&1 || true; done
        end=$(date +%s%N)
        python3 -c "print('%.1f' % (($end - $start) / 3e6))"
    fi
}

printf "%-28s %10s %10s %10s %8s %8s %10s %10s %s\n" file ours_ms qpdf_ms gs_ms ours/gs ours/qpdf ours_kb reduce_kb reduce_ok
for f in "${files[@]}"; do
    ours=$(mean_ms "$probe" save "$f" "$tmp/ours.pdf")
    q=$(mean_ms qpdf "$f" "$tmp/qpdf.pdf")
    g=$(mean_ms gs -q -dBATCH -dNOPAUSE -sDEVICE=pdfwrite -o "$tmp/gs.pdf" "$f")
    "$probe" save "$f" "$tmp/ours.pdf" >/dev/null 2>&1 || true
    "$probe" save "$f" "$tmp/reduce.pdf" --reduce >/dev/null 2>&1 || true
    so=$(stat -c %s "$tmp/ours.pdf" 2>/dev/null || echo 0)
    sr=$(stat -c %s "$tmp/reduce.pdf" 2>/dev/null || echo 0)
    ok=yes; [ "$sr" -le "$so" ] || ok=NO
    python3 - "$f" "$ours" "$q" "$g" "$so" "$sr" "$ok" <<'PY'
import os, sys
f, ours, q, g, so, sr, ok = sys.argv[1:]
r = lambda a, b: "%.2f" % (float(a) / float(b)) if float(b) > 0 else "nan"
print("%-28s %10s %10s %10s %8s %8s %10d %10d %s" % (os.path.basename(f)[:28], ours, q, g,
      r(ours, g), r(ours, q), int(so) // 1024, int(sr) // 1024, ok))
PY
done
