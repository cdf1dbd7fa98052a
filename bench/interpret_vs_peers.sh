#!/usr/bin/env bash
# Times "scrivet-probe trace FILE --all --summary" (every page through the content
# interpreter) against Ghostscript's nullpage device with hyperfine, and prints the ratio
# of gs's mean time to ours (above 1: we are faster).
# Usage: bench/interpret_vs_peers.sh [FILE...] (default: pgfmanual.pdf and hyperref.pdf).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
probe=${PROBE:-$root/build/bench/bin/scrivet-probe}
[ -x "$probe" ] || { echo "build the bench tree first: cmake --preset bench && cmake --build build/bench" >&2; exit 2; }
command -v hyperfine >/dev/null || { echo "hyperfine missing (scripts/deps.sh test)" >&2; exit 2; }
large=$root/../shared/corpus/large
[ -d "$large" ] || large=$root/../../shared/corpus/large
if [ $# -eq 0 ]; then
    files=("$large/pgfmanual.pdf" "$large/hyperref.pdf")
else
    files=("$@")
fi
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
printf '%-30s %10s %10s %8s\n' file ours_ms gs_ms gs/us
for f in "${files[@]}"; do
    [ -f "$f" ] || continue
    hyperfine -N --warmup 1 --min-runs 3 --export-json "$tmp/r.json" \
        "$probe trace $f --all --summary" \
        "gs -q -dNOPAUSE -dBATCH -sDEVICE=nullpage $f" >/dev/null 2>&1 || continue
    python3 - "$tmp/r.json" "$(basename "$f")" <<'PY'
import json, sys
r = [x["mean"] * 1000 for x in json.load(open(sys.argv[1]))["results"]]
print("%-30s %10.1f %10.1f %8.2f" % (sys.argv[2][:30], r[0], r[1], r[1] / r[0]))
PY
done
