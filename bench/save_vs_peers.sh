#!/usr/bin/env bash
# Saving and font subsetting against peer tools.
#   save: "scrivet-probe save IN OUT" against "qpdf IN OUT" (a copy) and
#         "gs -sDEVICE=pdfwrite -o OUT IN" (a rewrite, like ours) on each file: mean wall time,
#         the ratios ours/gs (goal: at most 1) and ours/qpdf, peak memory (maximum resident
#         set, GNU time's %M) of each and the ratio ours/gs (goal: at most 1), output sizes
#         against gs's (goal: at most 1), and whether --reduce is never larger than a plain
#         save.
#   subset: "scrivet-probe subset FONT TEXT --out F.ttf" against
#         "python3 -m fontTools.subset FONT --text=TEXT --no-hinting" on a few faces: time and
#         size, and the ratios (goal: time at most 1, size at most 1.5).
# Usage: bench/save_vs_peers.sh [FILE...] (default: ../shared/corpus/large/*.pdf).
# Build first: cmake --preset bench && cmake --build build/bench
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bin=${BENCH_BIN:-$root/build/bench/bin}
probe=$bin/scrivet-probe
[ -x "$probe" ] || { echo "missing $probe: cmake --preset bench && cmake --build build/bench" >&2; exit 2; }
command -v gs >/dev/null || { echo "gs missing (ghostscript)" >&2; exit 2; }
command -v qpdf >/dev/null || { echo "qpdf missing" >&2; exit 2; }
# The shell's own "time" keyword has no memory figure: GNU time's program does.
gnutime=/usr/bin/time
[ -x "$gnutime" ] || { echo "$gnutime missing (time)" >&2; exit 2; }
py=/usr/bin/python3
"$py" -c 'import fontTools' 2>/dev/null || { echo "fontTools missing (python3-fonttools)" >&2; exit 2; }
if [ $# -eq 0 ]; then
    large=$root/../shared/corpus/large
    [ -d "$large" ] || large=$root/../../shared/corpus/large
    files=("$large"/*.pdf)
else
    files=("$@")
fi
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# Mean wall time of a command in milliseconds (hyperfine when present, else three runs).
mean_ms() {
    if command -v hyperfine >/dev/null; then
        hyperfine -N --warmup 1 --min-runs 3 --export-json "$tmp/h.json" "$*" >/dev/null 2>&1 || { echo nan; return; }
        "$py" -c 'import json,sys; print("%.1f" % (json.load(open(sys.argv[1]))["results"][0]["mean"]*1000))' "$tmp/h.json"
    else
        local start end
        start=$(date +%s%N)
        for _ in 1 2 3; do "$@" >/dev/null 2>&1 || true; done
        end=$(date +%s%N)
        "$py" -c "print('%.1f' % (($end - $start) / 3e6))"
    fi
}
ratio() { "$py" -c "import sys; a,b=float(sys.argv[1]),float(sys.argv[2]); print('%.2f' % (a/b) if b > 0 else '-')" "$1" "$2"; }
# Maximum resident set of one run of a command in KiB (0 when the command failed).
max_rss_kb() {
    "$gnutime" -f %M -o "$tmp/rss" "$@" >/dev/null 2>&1 || { echo 0; return; }
    tail -n 1 "$tmp/rss"
}
size_of() { stat -c %s "$1" 2>/dev/null || echo 0; }

printf '%-16s %9s %9s %9s %7s %9s %9s %9s %9s %7s %9s %9s %7s %9s %s\n' file ours_ms qpdf_ms \
    gs_ms ours/gs ours/qpdf ours_rss qpdf_rss gs_rss rss/gs ours_kb gs_kb size reduce_kb \
    reduce_ok
for f in "${files[@]}"; do
    ours=$(mean_ms "$probe" save "$f" "$tmp/ours.pdf")
    q=$(mean_ms qpdf "$f" "$tmp/qpdf.pdf")
    g=$(mean_ms gs -q -dBATCH -dNOPAUSE -sDEVICE=pdfwrite -o "$tmp/gs.pdf" "$f")
    mo=$(max_rss_kb "$probe" save "$f" "$tmp/ours.pdf")
    mq=$(max_rss_kb qpdf "$f" "$tmp/qpdf.pdf")
    mg=$(max_rss_kb gs -q -dBATCH -dNOPAUSE -sDEVICE=pdfwrite -o "$tmp/gs.pdf" "$f")
    "$probe" save "$f" "$tmp/reduce.pdf" --reduce >/dev/null 2>&1 || true
    so=$(size_of "$tmp/ours.pdf")
    sg=$(size_of "$tmp/gs.pdf")
    sr=$(size_of "$tmp/reduce.pdf")
    ok=yes
    [ "$sr" -le "$so" ] || ok=NO
    printf '%-16s %9s %9s %9s %7s %9s %9d %9d %9d %7s %9d %9d %7s %9d %s\n' \
        "$(basename "$f" | cut -c1-16)" "$ours" "$q" "$g" "$(ratio "$ours" "$g")" \
        "$(ratio "$ours" "$q")" "$mo" "$mq" "$mg" "$(ratio "$mo" "$mg")" $((so / 1024)) \
        $((sg / 1024)) "$(ratio "$so" "$sg")" $((sr / 1024)) "$ok"
done

echo
# hyperfine -N splits a command at blanks: the texts have none.
text='TheQuickBrownFoxJumpsOverTheLazyDog0123456789QuorvelScrivet'
cjk='文字編輯器保存字體子集測試中文漢字頁面圖像'
printf '%-34s %10s %10s %7s %10s %10s %7s\n' font ours_ms ft_ms time ours_bytes ft_bytes size
for entry in "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf|$text" \
            "/usr/share/fonts/opentype/urw-base35/NimbusSans-Regular.otf|$text" \
            "/usr/share/fonts/truetype/droid/DroidSansFallbackFull.ttf|$cjk"; do
    font=${entry%%|*}
    chars=${entry#*|}
    [ -f "$font" ] || continue
    ours=$(mean_ms "$probe" subset "$font" "$chars" --out "$tmp/ours.ttf")
    theirs=$(mean_ms "$py" -m fontTools.subset "$font" "--text=$chars" --no-hinting \
        "--output-file=$tmp/ft.ttf")
    ob=$(size_of "$tmp/ours.ttf")
    fb=$(size_of "$tmp/ft.ttf")
    printf '%-34s %10s %10s %7s %10s %10s %7s\n' "$(basename "$font")" "$ours" "$theirs" \
        "$(ratio "$ours" "$theirs")" "$ob" "$fb" "$(ratio "$ob" "$fb")"
done
