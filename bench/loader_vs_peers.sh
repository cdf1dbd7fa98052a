#!/usr/bin/env bash
# Times the loader's document-level reading and page building against peer tools on the
# large corpus files, and prints the ratio of each peer's mean time to ours (above 1: we
# are faster):
#   outline:  "scrivet-probe outline"  vs "qpdf --json --json-key=outlines"
#   dests:    "scrivet-probe dests"    vs "pdfinfo -dests"
#   pages:    "scrivet-probe shapes" on each of the first 50 pages vs "gs -sDEVICE=nullpage"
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
    pages=$(qpdf --show-npages "$f" 2>/dev/null || echo 0)
    [ "$pages" -gt 0 ] || continue
    # The first 50 pages on both sides: the probe starts once per page.
    [ "$pages" -le 50 ] || pages=50
    cat >"$tmp/all.sh" <<SH
#!/bin/sh
for p in \$(seq 1 $pages); do "$probe" shapes "$f" \$p >/dev/null || exit 1; done
SH
    chmod +x "$tmp/all.sh"
    hyperfine -N --runs 1 --export-json "$tmp/r.json" \
        "$tmp/all.sh" "gs -q -dNOPAUSE -dBATCH -dFirstPage=1 -dLastPage=$pages -sDEVICE=nullpage $f" >/dev/null 2>&1 \
        && ratio "$name" pages
done
