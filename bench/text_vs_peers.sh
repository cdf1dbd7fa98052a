#!/bin/bash
# Text extraction of one page side by side: scrivet-probe spans, pdftotext -bbox-layout and
# Ghostscript's txtwrite device, timed with hyperfine on the same files.
#
#   bench/text_vs_peers.sh [FILE[:PAGE]...]
#
# PROBE names the probe (default build/bench/bin/scrivet-probe). Without files the named
# text files of the corpus are used. Prints hyperfine's mean times and our ratio to each peer.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
probe=${PROBE:-$root/build/bench/bin/scrivet-probe}
corpus=$root/../shared/corpus/pdf
[ -d "$corpus" ] || corpus=$root/../../shared/corpus/pdf
if [ $# -eq 0 ]; then
    set -- "$corpus/pdfjs/160F-2019.pdf:1" "$corpus/pdfjs/tracemonkey_annotation_on_page_8.pdf:1" \
        "$corpus/pdfjs/cid_cff.pdf:1" "$corpus/pdfjs/issue3521.pdf:1" "$corpus/pdfjs/pr4922.pdf:1"
fi
command -v hyperfine >/dev/null || { echo "hyperfine is needed" >&2; exit 1; }
[ -x "$probe" ] || { echo "no probe at $probe" >&2; exit 1; }
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
printf '%-44s %10s %10s %10s %8s %8s\n' file spans_ms pdftotext gs_txtwr vs_pdftt vs_gs
for arg in "$@"; do
    file=${arg%:*}
    page=${arg##*:}
    [ "$page" = "$arg" ] && page=1
    hyperfine -N --warmup 2 --min-runs 10 --export-json "$tmp/r.json" \
        "$probe spans $file $page" \
        "pdftotext -bbox-layout -f $page -l $page $file $tmp/out.html" \
        "gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=txtwrite -dTextFormat=0 -dFirstPage=$page -dLastPage=$page -sOutputFile=$tmp/out.txt $file" \
        >/dev/null 2>&1 || { echo "$(basename "$file"): a command failed"; continue; }
    python3 - "$tmp/r.json" "$(basename "$file"):$page" <<'PY'
import json, sys
r = [x["mean"] * 1000 for x in json.load(open(sys.argv[1]))["results"]]
print("%-44s %10.1f %10.1f %10.1f %8.2f %8.2f" % (sys.argv[2][:44], r[0], r[1], r[2], r[0] / r[1], r[0] / r[2]))
PY
done
