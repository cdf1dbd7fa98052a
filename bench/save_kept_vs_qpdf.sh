#!/usr/bin/env bash
# A plain save of a large book against qpdf's rewrite of it ("qpdf IN OUT"): pages the user
# did not change are copied as the file has them, so the save should cost about what qpdf's
# does. Prints, per file, the mean wall time of each (three runs), the peak memory of one
# run (GNU time's maximum resident set), the ratios ours/qpdf (goal: at most 1 for both) and
# the output sizes; --rewrite-pages adds the same figures for a save that writes every page
# anew from its shapes, for comparison.
# Usage: bench/save_kept_vs_qpdf.sh [--rewrite-pages] [FILE...]
#        (default: ../shared/corpus/large/*.pdf).
# Build first: cmake --preset bench && cmake --build build/bench (or BENCH_BIN=build/release/bin)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bin=${BENCH_BIN:-$root/build/bench/bin}
probe=$bin/scrivet-probe
[ -x "$probe" ] || { echo "missing $probe: cmake --preset bench && cmake --build build/bench" >&2; exit 2; }
command -v qpdf >/dev/null || { echo "qpdf missing" >&2; exit 2; }
gnutime=/usr/bin/time
[ -x "$gnutime" ] || { echo "$gnutime missing (time)" >&2; exit 2; }
rewrite=0
if [ "${1:-}" = "--rewrite-pages" ]; then rewrite=1; shift; fi
if [ $# -eq 0 ]; then
    large=$root/../shared/corpus/large
    [ -d "$large" ] || large=$root/../../shared/corpus/large
    files=("$large"/*.pdf)
else
    files=("$@")
fi
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# Mean wall time of three runs in milliseconds.
mean_ms() {
    local start end
    start=$(date +%s%N)
    for _ in 1 2 3; do "$@" >/dev/null 2>&1 || true; done
    end=$(date +%s%N)
    echo $(((end - start) / 3000000))
}
max_rss_kb() {
    "$gnutime" -f %M -o "$tmp/rss" "$@" >/dev/null 2>&1 || { echo 0; return; }
    tail -n 1 "$tmp/rss"
}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f", a / b; else printf "-" }'; }

printf '%-14s %9s %9s %8s %10s %10s %8s %9s %9s' file ours_ms qpdf_ms t_ratio ours_rss \
    qpdf_rss m_ratio ours_kb qpdf_kb
[ $rewrite -eq 1 ] && printf ' %9s %10s' anew_ms anew_rss
printf '\n'
for f in "${files[@]}"; do
    ours=$(mean_ms "$probe" save "$f" "$tmp/ours.pdf")
    q=$(mean_ms qpdf "$f" "$tmp/qpdf.pdf")
    mo=$(max_rss_kb "$probe" save "$f" "$tmp/ours.pdf")
    mq=$(max_rss_kb qpdf "$f" "$tmp/qpdf.pdf")
    printf '%-14s %9d %9d %8s %10d %10d %8s %9d %9d' "$(basename "$f" .pdf | cut -c1-14)" \
        "$ours" "$q" "$(ratio "$ours" "$q")" "$mo" "$mq" "$(ratio "$mo" "$mq")" \
        $(($(stat -c %s "$tmp/ours.pdf") / 1024)) $(($(stat -c %s "$tmp/qpdf.pdf") / 1024))
    if [ $rewrite -eq 1 ]; then
        printf ' %9d %10d' "$(mean_ms "$probe" save "$f" "$tmp/anew.pdf" --rewrite-pages)" \
            "$(max_rss_kb "$probe" save "$f" "$tmp/anew.pdf" --rewrite-pages)"
    fi
    printf '\n'
done
