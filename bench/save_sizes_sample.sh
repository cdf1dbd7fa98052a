#!/usr/bin/env bash
# Size of a plain save against the file it was made from.
#   sample: "scrivet-probe save IN OUT" on one in N files of corpus pdf/pdfjs, pdf/qpdf and
#           pdf/safedocs (the files we cannot open are left out): each saved/original ratio
#           and the median (goal: at most 1.1).
#   large:  the large corpus files saved by us and by "gs -sDEVICE=pdfwrite": sizes and peak
#           memory (maximum resident set, GNU time's %M) and the ratios ours/gs (goal: at
#           most 1 for both).
# Usage: bench/save_sizes_sample.sh [N] (default 6; N=0 skips the sample)
# Build first: cmake --preset bench && cmake --build build/bench (BENCH_BIN names another
# folder holding scrivet-probe).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bin=${BENCH_BIN:-$root/build/bench/bin}
probe=$bin/scrivet-probe
[ -x "$probe" ] || { echo "missing $probe: cmake --preset bench && cmake --build build/bench" >&2; exit 2; }
command -v gs >/dev/null || { echo "gs missing (ghostscript)" >&2; exit 2; }
gnutime=/usr/bin/time
[ -x "$gnutime" ] || { echo "$gnutime missing (time)" >&2; exit 2; }
py=/usr/bin/python3
step=${1:-6}
corpus=$root/../shared/corpus
[ -d "$corpus" ] || corpus=$root/../../shared/corpus
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
size_of() { stat -c %s "$1" 2>/dev/null || echo 0; }
ratio() { "$py" -c "import sys; a,b=float(sys.argv[1]),float(sys.argv[2]); print('%.3f' % (a/b) if b > 0 else '-')" "$1" "$2"; }

if [ "$step" -gt 0 ]; then
    : >"$tmp/ratios"
    printf '%-60s %10s %10s %7s\n' file original saved ratio
    i=0
    for f in "$corpus"/pdf/pdfjs/*.pdf "$corpus"/pdf/qpdf/*.pdf "$corpus"/pdf/safedocs/*.pdf; do
        i=$((i + 1))
        [ $(((i - 1) % step)) -eq 0 ] || continue
        rm -f "$tmp/out.pdf"
        timeout 120 "$probe" save "$f" "$tmp/out.pdf" >/dev/null 2>&1 || continue
        a=$(size_of "$f")
        b=$(size_of "$tmp/out.pdf")
        [ "$a" -gt 0 ] && [ "$b" -gt 0 ] || continue
        r=$(ratio "$b" "$a")
        echo "$r" >>"$tmp/ratios"
        printf '%-60s %10d %10d %7s\n' "${f#"$corpus"/}" "$a" "$b" "$r"
    done
    "$py" -c 'import statistics,sys; v=[float(x) for x in open(sys.argv[1]) if x.strip()]; print("files %d  median ratio %.3f  (goal <= 1.1)" % (len(v), statistics.median(v)) if v else "no file saved")' "$tmp/ratios"
    echo
fi

printf '%-16s %10s %10s %7s %10s %10s %7s\n' file ours_kb gs_kb size ours_rss gs_rss rss
for f in "$corpus"/large/*.pdf; do
    "$gnutime" -f %M -o "$tmp/rss_ours" "$probe" save "$f" "$tmp/ours.pdf" >/dev/null 2>&1 || true
    "$gnutime" -f %M -o "$tmp/rss_gs" gs -q -dBATCH -dNOPAUSE -sDEVICE=pdfwrite -o "$tmp/gs.pdf" "$f" >/dev/null 2>&1 || true
    so=$(size_of "$tmp/ours.pdf")
    sg=$(size_of "$tmp/gs.pdf")
    mo=$(tail -n 1 "$tmp/rss_ours")
    mg=$(tail -n 1 "$tmp/rss_gs")
    printf '%-16s %10d %10d %7s %10s %10s %7s\n' "$(basename "$f" | cut -c1-16)" $((so / 1024)) \
        $((sg / 1024)) "$(ratio "$so" "$sg")" "$mo" "$mg" "$(ratio "$mo" "$mg")"
    rm -f "$tmp/ours.pdf" "$tmp/gs.pdf"
done
