#!/usr/bin/env bash
# Page 1 of each XPS file drawn at 96 dpi: "scrivet-probe render F 1 --dpi 96" (open, build
# the page's shapes, paint them) against "xpstopng -r 96 -f 1 -l 1" with hyperfine. Prints
# each median time and ours over xpstopng's (the goal: at most 1). Medians of ten runs: on a
# shared machine a few runs slowed by other work move a mean by a third.
# Usage: bench/xps_vs_peers.sh [FILE...] (default: the minbar files of the corpus).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
probe=${PROBE:-$root/build/bench/bin/scrivet-probe}
[[ -x $probe ]] || { echo "build the bench tree first: cmake --preset bench && cmake --build build/bench" >&2; exit 1; }
command -v hyperfine >/dev/null || { echo "hyperfine missing (scripts/deps.sh test)" >&2; exit 2; }
command -v xpstopng >/dev/null || { echo "xpstopng missing (scripts/deps.sh test)" >&2; exit 2; }
minbar=$root/../shared/corpus/xps/minbar
[ -d "$minbar" ] || minbar=$root/../../shared/corpus/xps/minbar
if [ $# -eq 0 ]; then
    files=("$minbar"/*.xps)
else
    files=("$@")
fi
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
printf '%-12s %10s %12s %8s\n' file ours_ms xpstopng_ms ratio
for f in "${files[@]}"; do
    [ -f "$f" ] || continue
    hyperfine -N --warmup 2 --runs ${RUNS:-10} --export-json "$tmp/r.json" \
        "$probe render $f 1 --dpi 96 --out $tmp/ours.ppm" \
        "xpstopng -r 96 -f 1 -l 1 $f $tmp/peer" >/dev/null 2>&1 || continue
    python3 - "$tmp/r.json" "$(basename "$f")" <<'PY'
import json, sys
r = json.load(open(sys.argv[1]))["results"]
ours, peer = r[0]["median"] * 1000, r[1]["median"] * 1000
print("%-12s %10.1f %12.1f %8.2f" % (sys.argv[2], ours, peer, ours / peer))
PY
done
