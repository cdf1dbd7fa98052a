#!/usr/bin/env bash
# Page commands against qpdf's page selection on the large file (source3.pdf): the same page
# list written by "scrivet-probe edit" (open, the page command, save) and by "qpdf --pages".
#   delete:  delete-pages 1-1000         against  qpdf --pages IN 1001-z
#   move:    move-pages 1-1000 z          against  qpdf --pages IN 1001-z,1-1000
# Prints, for each, the open, operation and save times of ours (from a script without the
# command and one with it), qpdf's wall time, and the ratio ours/qpdf (goal: at most 2).
# Usage: bench/page_ops_vs_qpdf.sh [FILE] (default: ../shared/corpus/large/source3.pdf).
# Build first: cmake --preset bench && cmake --build build/bench
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bin=${BENCH_BIN:-$root/build/bench/bin}
probe=$bin/scrivet-probe
[ -x "$probe" ] || { echo "missing $probe: cmake --preset bench && cmake --build build/bench" >&2; exit 2; }
command -v qpdf >/dev/null || { echo "qpdf missing" >&2; exit 2; }
file=${1:-}
if [ -z "$file" ]; then
    file=$root/../shared/corpus/large/source3.pdf
    [ -f "$file" ] || file=$root/../../shared/corpus/large/source3.pdf
fi
[ -f "$file" ] || { echo "missing $file" >&2; exit 2; }
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

ms() { # wall time of a command in milliseconds
    local start end
    start=$(date +%s%N)
    "$@" >/dev/null 2>&1 || { echo nan; return; }
    end=$(date +%s%N)
    echo $(((end - start) / 1000000))
}

: >"$tmp/empty.txt"
open_ms=$(ms "$probe" edit "$file" - "$tmp/empty.txt")
printf '%-8s %8s %8s %8s %8s %8s %6s\n' op open op save ours qpdf ratio
for row in "delete|delete-pages 1-1000|1001-z" "move|move-pages 1-1000 z|1001-z,1-1000"; do
    IFS='|' read -r name verb pages <<<"$row"
    printf '%s\n' "$verb" >"$tmp/op.txt"
    op_ms=$(ms "$probe" edit "$file" - "$tmp/op.txt")
    all_ms=$(ms "$probe" edit "$file" "$tmp/ours.pdf" "$tmp/op.txt")
    qpdf_ms=$(ms qpdf "$file" --pages "$file" "$pages" -- "$tmp/qpdf.pdf")
    printf '%-8s %8s %8s %8s %8s %8s %6s\n' "$name" "$open_ms" $((op_ms - open_ms)) \
        $((all_ms - op_ms)) "$all_ms" "$qpdf_ms" \
        "$(awk -v a="$all_ms" -v b="$qpdf_ms" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }')"
done
