#!/usr/bin/env bash
# Builds every page of a file ("scrivet-probe shapes FILE --all": content, fonts, text runs,
# shapes) against pdftotext (text of every page) and Ghostscript's nullpage device (every page
# interpreted), one run each after a warm-up, and prints wall time and peak memory of each
# and the ratios of the peers' figures to ours (above 1: we are faster or smaller).
# Usage: bench/build_pages_vs_peers.sh [FILE...] (default: pgfmanual.pdf).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
probe=${PROBE:-$root/build/bench/bin/scrivet-probe}
[ -x "$probe" ] || { echo "build the bench tree first: cmake --preset bench && cmake --build build/bench" >&2; exit 2; }
[ -x /usr/bin/time ] || { echo "/usr/bin/time missing (apt-get install time)" >&2; exit 2; }
large=$root/../shared/corpus/large
[ -d "$large" ] || large=$root/../../shared/corpus/large
if [ $# -eq 0 ]; then
    files=("$large/pgfmanual.pdf")
else
    files=("$@")
fi
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
# Wall seconds and peak resident kilobytes of one run, output thrown away.
measure() {
    "$@" >/dev/null 2>&1 || true
    /usr/bin/time -f '%e %M' -o "$tmp/t" "$@" >/dev/null 2>&1 || true
    cat "$tmp/t"
}
printf '%-24s %8s %8s %8s %8s %8s %8s %9s %9s\n' file us_s us_MB txt_s txt_MB gs_s gs_MB \
    txt/us gs_MB/us
for f in "${files[@]}"; do
    [ -f "$f" ] || continue
    read -r us_s us_kb < <(measure "$probe" shapes "$f" --all)
    read -r txt_s txt_kb < <(measure pdftotext "$f" "$tmp/out.txt")
    read -r gs_s gs_kb < <(measure gs -q -dNOPAUSE -dBATCH -sDEVICE=nullpage "$f")
    python3 - "$(basename "$f")" "$us_s" "$us_kb" "$txt_s" "$txt_kb" "$gs_s" "$gs_kb" <<'PY'
import sys
name = sys.argv[1][:24]
us_s, us_kb, txt_s, txt_kb, gs_s, gs_kb = map(float, sys.argv[2:])
print("%-24s %8.2f %8.0f %8.2f %8.0f %8.2f %8.0f %9.2f %9.2f" % (
    name, us_s, us_kb / 1024, txt_s, txt_kb / 1024, gs_s, gs_kb / 1024,
    txt_s / us_s if us_s else 0, gs_kb / us_kb if us_kb else 0))
PY
done
