#!/usr/bin/env bash
# Searching a whole document for a word: "scrivet-probe find FILE WORD" (every page built
# through the loader, searched as the search panel searches, each hit shown) against
# "pdftotext FILE - | grep -c -i WORD" (every page's text, then a line count), one run each
# after a warm-up. Prints wall time and peak memory of each, the hit counts (ours: text
# objects holding the word; grep: lines holding it) and the time ratio ours / pdftotext.
# Usage: bench/find_vs_pdftotext.sh [FILE [WORD]] (default: pgfmanual.pdf, "coordinate").
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
probe=${PROBE:-$root/build/bench/bin/scrivet-probe}
[ -x "$probe" ] || probe=$root/build/release/bin/scrivet-probe
[ -x "$probe" ] || { echo "build a Release tree first: cmake --preset release && cmake --build build/release" >&2; exit 2; }
[ -x /usr/bin/time ] || { echo "/usr/bin/time missing (apt-get install time)" >&2; exit 2; }
large=$root/../shared/corpus/large
[ -d "$large" ] || large=$root/../../shared/corpus/large
file=${1:-$large/pgfmanual.pdf}
word=${2:-coordinate}
[ -f "$file" ] || { echo "no such file: $file" >&2; exit 2; }
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
# Wall seconds and peak resident kilobytes of one run (after a warm-up run); the output of
# the measured run goes to $tmp/out.
measure() {
    "$@" >/dev/null 2>&1 || true
    /usr/bin/time -f '%e %M' -o "$tmp/t" "$@" >"$tmp/out" 2>/dev/null || true
    cat "$tmp/t"
}
read -r us_s us_kb < <(measure "$probe" find "$file" "$word")
us_hits=$(sed -n 's/^hits=//p' "$tmp/out")
read -r txt_s txt_kb < <(measure bash -c 'pdftotext "$1" - | grep -c -i -- "$2"' _ "$file" "$word")
txt_hits=$(cat "$tmp/out")
printf '%-20s %-12s %8s %8s %8s %8s %8s %8s %8s\n' file word us_s us_MB us_hits txt_s txt_MB \
    txt_lines us/txt
python3 - "$(basename "$file")" "$word" "$us_s" "$us_kb" "${us_hits:-0}" "$txt_s" "$txt_kb" \
    "${txt_hits:-0}" <<'PY'
import sys
name, word = sys.argv[1][:20], sys.argv[2][:12]
us_s, us_kb, us_hits, txt_s, txt_kb, txt_hits = map(float, sys.argv[3:])
print("%-20s %-12s %8.2f %8.0f %8d %8.2f %8.0f %8d %8.2f" % (
    name, word, us_s, us_kb / 1024, us_hits, txt_s, txt_kb / 1024, txt_hits,
    us_s / txt_s if txt_s else 0))
PY
