#!/usr/bin/env bash
# Export of many pages to image files: "scrivet-probe page-render SCENE --pages 200 --export"
# as PNG at 150 dpi (every page built, rendered and written the way the image export does)
# against "pdftoppm -png -r 150" on the same scene written as a 200-page PDF. Prints the
# mean times and the ratio pdftoppm / ours (above 1: we are faster).
# Usage: bench/walks_vs_peers.sh [SCENE...]   (default: a few tests/data/raster scenes).
# Needs a Release tree (cmake --preset bench), hyperfine and qpdf.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
probe=${PROBE:-$root/build/bench/bin/scrivet-probe}
pages=${PAGES:-200}
[[ -x $probe ]] || { echo "build the bench tree first: cmake --preset bench && cmake --build build/bench" >&2; exit 1; }
command -v hyperfine >/dev/null || { echo "hyperfine missing" >&2; exit 1; }
command -v qpdf >/dev/null || { echo "qpdf missing" >&2; exit 1; }
export QT_QPA_PLATFORM=offscreen
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
scale=$(awk 'BEGIN { printf "%.7f", 150 / 72 }')
scenes=("$@")
if [[ ${#scenes[@]} -eq 0 ]]; then
    scenes=("$root"/tests/data/raster/{fill_curves,stroke_joins,shading_axial,clip_paths}.scene)
fi
printf '%-16s %6s %10s %12s %9s\n' scene pages "ours ms" "pdftoppm ms" "pp/ours"
for scene in "${scenes[@]}"; do
    name=$(basename "$scene" .scene)
    "$probe" raster "$scene" --out /dev/null --pdf "$work/$name.1.pdf" >/dev/null
    list=()
    for ((i = 0; i < pages; ++i)); do list+=("$work/$name.1.pdf"); done
    qpdf --empty --pages "${list[@]}" -- "$work/$name.pdf"
    mkdir -p "$work/ours" "$work/peer"
    hyperfine -N --warmup 1 --min-runs 3 --export-json "$work/r.json" \
        "$probe page-render $scene --pages $pages --scale $scale --export $work/ours/p --ext png" \
        "pdftoppm -png -r 150 $work/$name.pdf $work/peer/p" >/dev/null
    python3 - "$work/r.json" "$name" "$pages" <<'PY'
import json, sys
r = [x["mean"] * 1000 for x in json.load(open(sys.argv[1]))["results"]]
print("%-16s %6s %10.1f %12.1f %9.2f" % (sys.argv[2], sys.argv[3], r[0], r[1], r[1] / r[0]))
PY
done
