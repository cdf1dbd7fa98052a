#!/usr/bin/env bash
# Painting of one page from its objects at 300 dpi: "scrivet-probe page-render SCENE
# --scale 4.1667" (the scene's paths and images become objects of one page, which is
# rendered antialiased the way the image export does) against "pdftoppm -r 300" on the
# same scene written as a PDF. Prints the mean times and the ratio pdftoppm / ours (above
# 1: we are faster).
# Usage: bench/page_paint_vs_peers.sh [SCENE...]   (default: a few tests/data/raster scenes).
# Needs a Release tree (cmake --preset bench) and hyperfine.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
probe=${PROBE:-$root/build/bench/bin/scrivet-probe}
[[ -x $probe ]] || { echo "build the bench tree first: cmake --preset bench && cmake --build build/bench" >&2; exit 1; }
command -v hyperfine >/dev/null || { echo "hyperfine missing" >&2; exit 1; }
export QT_QPA_PLATFORM=offscreen
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
scenes=("$@")
if [[ ${#scenes[@]} -eq 0 ]]; then
    scenes=("$root"/tests/data/raster/{fill_curves,stroke_joins,stroke_dashes,clip_paths,image_scaled}.scene)
fi
printf '%-16s %10s %12s %9s\n' scene "ours ms" "pdftoppm ms" "pp/ours"
for scene in "${scenes[@]}"; do
    name=$(basename "$scene" .scene)
    "$probe" raster "$scene" --out /dev/null --pdf "$work/$name.pdf" >/dev/null
    hyperfine -N --warmup 2 --min-runs 10 --export-json "$work/r.json" \
        "$probe page-render $scene --scale 4.1667 --out $work/ours.ppm" \
        "pdftoppm -r 300 -singlefile $work/$name.pdf $work/peer" >/dev/null
    python3 - "$work/r.json" "$name" <<'PY'
import json, sys
r = [x["mean"] * 1000 for x in json.load(open(sys.argv[1]))["results"]]
print("%-16s %10.1f %12.1f %9.2f" % (sys.argv[2], r[0], r[1], r[1] / r[0]))
PY
done
