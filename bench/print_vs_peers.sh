#!/usr/bin/env bash
# Printing: "scrivet-probe print FILE OUT.pdf --pages 1-N --dpi 300 --paper page" (every page
# rendered as an image into a PDF printer, as the window's print commands do) against
# Ghostscript's "pdfimage24" device at the same resolution, which also turns each page into
# an image inside a PDF. Prints each file's mean times and the ratio ours / gs (the goal: at
# most 1.5).
# Usage: bench/print_vs_peers.sh [FILE...] (default: pgfmanual.pdf of the large corpus);
# PAGES (default 20) pages from page 1, DPI (default 300).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
probe=${PROBE:-$root/build/bench/bin/scrivet-probe}
[[ -x $probe ]] || { echo "build the bench tree first: cmake --preset bench && cmake --build build/bench" >&2; exit 2; }
command -v hyperfine >/dev/null || { echo "hyperfine missing (scripts/deps.sh test)" >&2; exit 2; }
command -v gs >/dev/null || { echo "gs missing (scripts/deps.sh test)" >&2; exit 2; }
pages=${PAGES:-20}
dpi=${DPI:-300}
large=$root/../shared/corpus/large
[ -d "$large" ] || large=$root/../../shared/corpus/large
if [ $# -eq 0 ]; then
    files=("$large/pgfmanual.pdf")
else
    files=("$@")
fi
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
export XDG_CONFIG_HOME=$tmp/config
printf '%-30s %6s %6s %10s %10s %8s\n' file pages dpi ours_s gs_s ratio
for f in "${files[@]}"; do
    [ -f "$f" ] || { echo "missing: $f" >&2; continue; }
    hyperfine -N --warmup 1 --min-runs 3 --export-json "$tmp/r.json" \
        "$probe print $f $tmp/ours.pdf --pages 1-$pages --dpi $dpi --paper page" \
        "gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=pdfimage24 -r$dpi -dFirstPage=1 -dLastPage=$pages -sOutputFile=$tmp/gs.pdf $f" \
        >/dev/null 2>&1 || { echo "$(basename "$f"): a run failed" >&2; continue; }
    python3 - "$tmp/r.json" "$(basename "$f")" "$pages" "$dpi" <<'PY'
import json, sys
r = [x["mean"] for x in json.load(open(sys.argv[1]))["results"]]
print("%-30s %6s %6s %10.2f %10.2f %8.2f" % (sys.argv[2][:30], sys.argv[3], sys.argv[4], r[0], r[1], r[0] / r[1]))
PY
done
