#!/usr/bin/env bash
# Attaching a 50 MB file to a document and saving it: "scrivet-probe edit IN OUT SCRIPT" with
# the script "attach FILE" against "pdfattach IN FILE OUT" with hyperfine. Prints both mean
# times and ours over pdfattach's (the goal: at most 1) and checks that pdfdetach gives the
# attached bytes back.
# Usage: bench/attach_vs_pdfattach.sh [PDF] [MEGABYTES] (default: qpdf/add-attachments-1.pdf
# of the corpus, 50).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
probe=${PROBE:-$root/build/bench/bin/scrivet-probe}
[[ -x $probe ]] || { echo "build the bench tree first: cmake --preset bench && cmake --build build/bench" >&2; exit 1; }
for tool in hyperfine pdfattach pdfdetach; do
    command -v $tool >/dev/null || { echo "$tool missing (scripts/deps.sh test)" >&2; exit 2; }
done
corpus=$root/../shared/corpus
[ -d "$corpus" ] || corpus=$root/../../shared/corpus
pdf=${1:-$corpus/pdf/qpdf/add-attachments-1.pdf}
megabytes=${2:-50}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
head -c $((megabytes * 1024 * 1024)) /dev/urandom > "$tmp/payload.bin"
echo "attach $tmp/payload.bin" > "$tmp/script.txt"
# pdfattach refuses to replace an existing output file: each run starts without one.
hyperfine -N --warmup 1 --min-runs 5 --export-json "$tmp/r.json" --prepare "rm -f $tmp/peer.pdf" \
    "$probe edit $pdf $tmp/ours.pdf $tmp/script.txt" \
    "pdfattach -replace $pdf $tmp/payload.bin $tmp/peer.pdf" >/dev/null
(cd "$tmp" && mkdir out && pdfdetach -saveall -o out ours.pdf >/dev/null \
    && cmp -s out/payload.bin payload.bin) || { echo "pdfdetach does not give the bytes back" >&2; exit 1; }
python3 - "$tmp/r.json" "$megabytes" <<'PY'
import json, sys
r = json.load(open(sys.argv[1]))["results"]
ours, peer = r[0]["mean"] * 1000, r[1]["mean"] * 1000
print("attach %s MB: ours %.1f ms, pdfattach %.1f ms, ratio %.2f" % (sys.argv[2], ours, peer, ours / peer))
PY
