#!/usr/bin/env bash
# Renders each scene with scrivet-probe (raster mode) and, written as a one-page PDF, with
# pdftoppm and Ghostscript at the same resolution; prints PSNR and the share of differing
# samples of every pair. Usage: bench/raster_compare.sh [SCENE...]
# Environment: DPI (default 300), PROBE (scrivet-probe to use), GS_EXTRA (extra gs options,
# for example -dGraphicsAlphaBits=4).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dpi=${DPI:-300}
probe=${PROBE:-}
if [[ -z $probe ]]; then
    for p in "$root/build/bench/bin/scrivet-probe" "$root/build/test/bin/scrivet-probe"; do
        [[ -x $p ]] && probe=$p && break
    done
fi
[[ -x $probe ]] || { echo "scrivet-probe not built" >&2; exit 1; }
scenes=("$@")
[[ ${#scenes[@]} -gt 0 ]] || scenes=("$root"/tests/data/raster/*.scene)
scale=$(awk -v d="$dpi" 'BEGIN { printf "%.7f", d / 72 }')
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

field() { sed -n "s/.*$1=\([^ ]*\).*/\1/p"; }
printf '%-16s %23s %23s %23s\n' scene "ours-pdftoppm" "ours-gs" "pdftoppm-gs"
printf '%-16s %23s %23s %23s\n' "" "psnr  differing" "psnr  differing" "psnr  differing"
for scene in "${scenes[@]}"; do
    name=$(basename "$scene" .scene)
    "$probe" raster "$scene" --scale "$scale" --out "$work/ours.ppm" --pdf "$work/$name.pdf"
    pdftoppm -r "$dpi" "$work/$name.pdf" "$work/pp"
    # shellcheck disable=SC2086
    gs -q -dBATCH -dNOPAUSE -dSAFER -sDEVICE=ppmraw -r"$dpi" ${GS_EXTRA:-} \
        -o "$work/gs.ppm" "$work/$name.pdf"
    line="$(printf '%-16s' "$name")"
    for pair in "ours.ppm pp-1.ppm" "ours.ppm gs.ppm" "pp-1.ppm gs.ppm"; do
        set -- $pair
        r=$("$probe" raster-diff "$work/$1" "$work/$2")
        line+=$(printf ' %9s %13s' "$(field psnr <<<"$r")" "$(field differing <<<"$r")")
    done
    echo "$line"
done
