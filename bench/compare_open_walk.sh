#!/usr/bin/env bash
# Times opening (page count) and the full walk against peer tools with hyperfine:
#   scrivet-probe pages  vs  qpdf --show-npages  and  pdfinfo
#   scrivet-probe walk   vs  qpdf --check
# and prints the mean-time ratios (ours / theirs; below 1 means faster).
# Usage: bench/compare_open_walk.sh [PDF...]   (default: a fixed set of corpus files)
# Needs a Release tree: cmake --preset bench && cmake --build build/bench
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
probe=${PROBE:-$root/build/bench/bin/scrivet-probe}
corpus=$root/../shared/corpus/pdf
[ -d "$corpus" ] || corpus=$root/../../shared/corpus/pdf
if [ ! -x "$probe" ]; then
    echo "scrivet-probe not found at $probe (build the bench preset or set PROBE)" >&2
    exit 1
fi
for tool in hyperfine qpdf pdfinfo; do
    command -v "$tool" >/dev/null || { echo "$tool missing" >&2; exit 1; }
done
if [ $# -gt 0 ]; then
    files=("$@")
else
    files=("$corpus/qpdf/image-streams.pdf" "$corpus/pdfjs/xfa_filled_imm1344e.pdf"
           "$corpus/pdfjs/issue5567.pdf" "$corpus/qpdf/fax-decode-parms.pdf"
           "$corpus/qpdf/large-inline-image.pdf")
fi
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# Mean seconds of each command, in order, from hyperfine's JSON export.
means() {
    python3 -c 'import json,sys; print(" ".join(str(r["mean"]) for r in json.load(open(sys.argv[1]))["results"]))' "$1"
}
ratio() { python3 -c "import sys; print('%.2f' % (float(sys.argv[1]) / float(sys.argv[2])))" "$1" "$2"; }

printf '%-40s %10s %10s %10s %10s\n' file open/qpdf open/pdfinfo walk/qpdf-check walk-ms
for f in "${files[@]}"; do
    [ -f "$f" ] || { echo "missing: $f" >&2; continue; }
    hyperfine -N -i --warmup 2 --min-runs 5 --export-json "$tmp/open.json" \
        "$probe pages $f" "qpdf --show-npages $f" "pdfinfo $f" >/dev/null 2>&1
    read -r ours qpdf pdfinfo <<<"$(means "$tmp/open.json")"
    hyperfine -N -i --warmup 1 --min-runs 3 --export-json "$tmp/walk.json" \
        "$probe walk $f" "qpdf --check $f" >/dev/null 2>&1
    read -r walk check <<<"$(means "$tmp/walk.json")"
    printf '%-40s %10s %10s %10s %10.1f\n' "$(basename "$f")" "$(ratio "$ours" "$qpdf")" \
        "$(ratio "$ours" "$pdfinfo")" "$(ratio "$walk" "$check")" \
        "$(python3 -c "print(float('$walk') * 1000)")"
done
