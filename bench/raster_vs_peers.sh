#!/usr/bin/env bash
# Times the raster back end (scrivet-probe raster, a Release build) against pdftoppm -r 300
# and gs -r300 on the same scenes, each scene written once as a scene file and once as a
# one-page PDF. Prints the mean times and the ratios peer / ours (above 1: we are faster).
# Usage: bench/raster_vs_peers.sh [SCENE...]   (default: the built-in heavy scenes and
# tests/data/raster/*.scene)
#        bench/raster_vs_peers.sh --second   (a second set of heavy scenes that no test uses:
# glyph-heavy text of outlines, fills, hairlines, dashes, nested clips, images; written
# afresh by bench/raster_second_set.py, so that figures are not tuned to the first set).
# Needs hyperfine.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
probe=${PROBE:-$root/build/bench/bin/scrivet-probe}
[[ -x $probe ]] || { echo "build the bench tree first: cmake --preset bench && cmake --build build/bench" >&2; exit 1; }
command -v hyperfine >/dev/null || { echo "hyperfine missing" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
scale=$(awk 'BEGIN { printf "%.7f", 300 / 72 }')

# Heavy scenes: many glyph-sized filled outlines, full-page fills, page-height hairlines,
# dashed strokes with joins.
python3 - "$work" <<'PY'
import sys, random
w = sys.argv[1]
random.seed(3)
s = "612 792 page\n0 0 0 rg\n"
for line in range(60):
    for col in range(80):
        x, y = 20 + col * 7.2, 770 - line * 12.6
        s += "%.2f %.2f m %.2f %.2f %.2f %.2f %.2f %.2f c %.2f %.2f %.2f %.2f %.2f %.2f c h\n" % (
            x, y, x, y + 6, x + 5, y + 6, x + 5, y, x + 5, y - 1, x + 1, y - 1, x, y)
        s += "%.2f %.2f m %.2f %.2f l %.2f %.2f l h f\n" % (x + 1.5, y + 1, x + 3.5, y + 4, x + 2.5, y + 1)
open(w + "/glyphs.scene", "w").write(s)
s = "612 792 page\n"
for i in range(20):
    s += "%.3f %.3f %.3f rg 0 0 612 792 re f\n" % (random.random(), random.random(), random.random())
open(w + "/fullpage.scene", "w").write(s)
s = "612 792 page\n0 0 0 RG 0.1 w\n"
for i in range(1500):
    x = 10 + i * 0.39
    s += "%.2f 5 m %.2f 787 l S\n" % (x, x + 2)
open(w + "/hairlines.scene", "w").write(s)
s = "612 792 page\n0 0 0.5 RG 1.5 w 1 j 1 J [6 3] 1 d\n"
for r in range(40):
    s += "20 %d m" % (20 + r * 19)
    for i in range(1, 120):
        s += " %.1f %d l" % (20 + i * 4.8, 20 + r * 19 + (12 if i & 1 else 0))
    s += " S\n"
open(w + "/dashes.scene", "w").write(s)
PY

if [[ ${1:-} == --second ]]; then
    shift
    mkdir "$work/second"
    python3 "$root/bench/raster_second_set.py" "$work/second"
    scenes=("$work"/second/*.scene)
else
    scenes=("$@")
    [[ ${#scenes[@]} -gt 0 ]] || scenes=("$work"/*.scene "$root"/tests/data/raster/*.scene)
fi
printf '%-16s %10s %10s %10s %9s %9s\n' scene "ours ms" "pdftoppm" "gs" "pp/ours" "gs/ours"
for scene in "${scenes[@]}"; do
    name=$(basename "$scene" .scene)
    "$probe" raster "$scene" --scale "$scale" --out /dev/null --pdf "$work/$name.pdf"
    hyperfine -N --warmup 1 --runs "${RUNS:-5}" --export-json "$work/$name.json" \
        "$probe raster $scene --scale $scale --out $work/o.ppm" \
        "pdftoppm -r 300 $work/$name.pdf $work/p" \
        "gs -q -dBATCH -dNOPAUSE -dSAFER -sDEVICE=ppmraw -r300 -o $work/g.ppm $work/$name.pdf" \
        >/dev/null 2>&1
    python3 - "$work/$name.json" "$name" <<'PY'
import json, sys
r = [x["mean"] * 1000 for x in json.load(open(sys.argv[1]))["results"]]
print("%-16s %10.1f %10.1f %10.1f %9.2f %9.2f" % (sys.argv[2], r[0], r[1], r[2], r[1] / r[0], r[2] / r[0]))
PY
done
