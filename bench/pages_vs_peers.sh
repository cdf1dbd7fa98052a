#!/usr/bin/env bash
# Times "scrivet-probe pages" against "qpdf --show-npages" and "pdfinfo" with hyperfine on
# the same files, and prints the ratio of each peer's mean time to ours (above 1: we are
# faster). Usage: bench/pages_vs_peers.sh [FILE...] (default: the largest corpus files).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
probe=${PROBE:-$root/build/bench/bin/scrivet-probe}
[ -x "$probe" ] || { echo "build the bench tree first: cmake --preset bench && cmake --build build/bench" >&2; exit 2; }
command -v hyperfine >/dev/null || { echo "hyperfine missing (scripts/deps.sh test)" >&2; exit 2; }
corpus=$root/../shared/corpus/pdf
[ -d "$corpus" ] || corpus=$root/../../shared/corpus/pdf
if [ $# -eq 0 ]; then
    mapfile -t files < <(find "$corpus" -name '*.pdf' -size +200k -printf '%s %p\n' \
        | sort -rn | head -n 12 | cut -d' ' -f2-)
else
    files=("$@")
fi
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
printf '%-50s %10s %10s %10s %8s %8s\n' file ours_ms qpdf_ms pdfinfo_ms qpdf/us pdfinfo/us
for f in "${files[@]}"; do
    qpdf --show-npages "$f" >/dev/null 2>&1 || continue
    hyperfine -N --warmup 2 --min-runs 5 --export-json "$tmp/r.json" \
        "$probe pages $f" "qpdf --show-npages $f" "pdfinfo $f" >/dev/null 2>&1 || continue
    python3 - "$tmp/r.json" "$(basename "$f")" <<'PY'
import json, sys
r = [x["mean"] * 1000 for x in json.load(open(sys.argv[1]))["results"]]
print("%-50s %10.2f %10.2f %10.2f %8.2f %8.2f" % (sys.argv[2][:50], r[0], r[1], r[2], r[1] / r[0], r[2] / r[0]))
PY
done
