#!/usr/bin/env bash
# Saving against Ghostscript, and font subsetting against fontTools.
#   save: "scrivet-probe save IN OUT --color-images zip" against
#         "gs -sDEVICE=pdfwrite -o OUT IN" on each file: time and output size, and the ratios
#         ours/gs (goal: at most 1 for both).
#   subset: "scrivet-probe subset FONT TEXT --out F.ttf" against
#         "python3 -m fontTools.subset FONT --text=TEXT --no-hinting" on a few faces: time and
#         size, and the ratios (goal: time at most 1, size at most 1.5).
# Usage: bench/save_vs_gs.sh [FILE...] (default: ../shared/corpus/large/*.pdf).
# Build first: cmake --preset bench && cmake --build build/bench
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bin=${BENCH_BIN:-$root/build/bench/bin}
probe=$bin/scrivet-probe
[ -x "$probe" ] || { echo "missing $probe: cmake --preset bench && cmake --build build/bench" >&2; exit 2; }
command -v gs >/dev/null || { echo "gs missing (ghostscript)" >&2; exit 2; }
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

printf '%-28s %10s %10s %7s %12s %12s %7s\n' file ours_ms gs_ms time ours_bytes gs_bytes size
for f in "${files[@]}"; do
    name=$(basename "$f")
    ours=$(mean_ms "$probe" save "$f" "$tmp/ours.pdf" --color-images zip)
    theirs=$(mean_ms gs -q -dBATCH -dNOPAUSE -sDEVICE=pdfwrite -o "$tmp/gs.pdf" "$f")
    ob=$(stat -c %s "$tmp/ours.pdf" 2>/dev/null || echo 0)
    gb=$(stat -c %s "$tmp/gs.pdf" 2>/dev/null || echo 0)
    printf '%-28s %10s %10s %7s %12s %12s %7s\n' "$name" "$ours" "$theirs" "$(ratio "$ours" "$theirs")" \
        "$ob" "$gb" "$(ratio "$ob" "$gb")"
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
    ob=$(stat -c %s "$tmp/ours.ttf" 2>/dev/null || echo 0)
    fb=$(stat -c %s "$tmp/ft.ttf" 2>/dev/null || echo 0)
    printf '%-34s %10s %10s %7s %10s %10s %7s\n' "$(basename "$font")" "$ours" "$theirs" \
        "$(ratio "$ours" "$theirs")" "$ob" "$fb" "$(ratio "$ob" "$fb")"
done
