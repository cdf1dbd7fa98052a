#!/usr/bin/env bash
# Times the loader's document-level reading and page building against peer tools on the
# large corpus files, and prints the ratio of each peer's mean time to ours (above 1: we
# are faster):
#   outline:  "scrivet-probe outline"  vs "qpdf --json --json-key=outlines"
#   dests:    "scrivet-probe dests"    vs "pdfinfo -dests"
#   pages:    "scrivet-probe shapes FILE --all" vs "gs -sDEVICE=nullpage", every page
# Usage: bench/loader_vs_peers.sh [FILE...] (default: corpus/large/*.pdf).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
probe=${PROBE:-$root/build/bench/bin/scrivet-probe}
[ -x "$probe" ] || { echo "build the bench tree first: cmake --preset bench && cmake --build build/bench" >&2; exit 2; }
command -v hyperfine >/dev/null || { echo "hyperfine missing (scripts/deps.sh test)" >&2; exit 2; }
large=$root/../shared/corpus/large
[ -d "$large" ] || large=$root/../../shared/corpus/large
if [ $# -eq 0 ]; then
    files=("$large"/*.pdf)
else
    files=("$@")
fi
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

ratio() {
    python3 - "$tmp/r.json" "$1" "$2" <<'PY'
import json, sys
r = [x["mean"] * 1000 for x in json.load(open(sys.argv[1]))["results"]]
print("%-28s %-8s %10.1f %10.1f %8.2f" % (sys.argv[2][:28], sys.argv[3], r[0], r[1], r[1] / r[0]))
PY
}

printf '%-28s %-8s %10s %10s %8s\n' file what ours_ms peer_ms peer/us
for f in "${files[@]}"; do
    name=$(basename "$f")
    hyperfine -N --warmup 1 --min-runs 3 --export-json "$tmp/r.json" \
        "$probe outline $f" "qpdf --json --json-key=outlines $f" >/dev/null 2>&1 \
        && ratio "$name" outline
    hyperfine -N --warmup 1 --min-runs 3 --export-json "$tmp/r.json" \
        "$probe dests $f" "pdfinfo -dests $f" >/dev/null 2>&1 && ratio "$name" dests
    # Every page, one process each side: the probe builds each page's shapes in turn.
    hyperfine -N --runs 1 --export-json "$tmp/r.json" \
        "$probe shapes $f --all" "gs -q -dNOPAUSE -dBATCH -sDEVICE=nullpage $f" >/dev/null 2>&1 \
        && ratio "$name" pages
done
