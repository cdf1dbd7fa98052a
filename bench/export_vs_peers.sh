#!/usr/bin/env bash
# Export of pages to PNG ("scrivet-probe export FILE o --format png --dpi 150 --pages 1-50")
# against pdftoppm and pdftocairo on the same pages at the same resolution, with hyperfine
# (a warm-up, then several runs each), ours with the probe's default (no anti-aliasing)
# and with --antialias, as both peers draw. Prints hyperfine's summary: ours should take no
# longer than pdftoppm.
# Usage: bench/export_vs_peers.sh [FILE] [FIRST-LAST] (default: pgfmanual.pdf, 1-50).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
probe=${PROBE:-$root/build/bench/bin/scrivet-probe}
[ -x "$probe" ] || { echo "build the bench tree first: cmake --preset bench && cmake --build build/bench" >&2; exit 2; }
command -v hyperfine >/dev/null || { echo "hyperfine missing (apt-get install hyperfine)" >&2; exit 2; }
large=$root/../shared/corpus/large
[ -d "$large" ] || large=$root/../../shared/corpus/large
file=${1:-$large/pgfmanual.pdf}
range=${2:-1-50}
first=${range%-*}
last=${range#*-}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
hyperfine --warmup 1 --runs ${RUNS:-3} \
    -n scrivet "$probe export '$file' '$tmp/o' --format png --dpi 150 --pages $first-$last" \
    -n scrivet-antialias "$probe export '$file' '$tmp/a' --format png --dpi 150 --pages $first-$last --antialias" \
    -n pdftoppm "pdftoppm -png -r 150 -f $first -l $last '$file' '$tmp/p'" \
    -n pdftocairo "pdftocairo -png -r 150 -f $first -l $last '$file' '$tmp/c'"
