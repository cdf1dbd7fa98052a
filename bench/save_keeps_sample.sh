#!/usr/bin/env bash
# Does a plain save keep what the user did not change? On one in N files of the folders given,
# saves with scrivet-probe (twice: the original, then the first save) and compares with outside
# tools: pdftoppm at 100 dpi (first five pages, >= 45 dB), pdfimages -list, pdffonts, pdftotext,
# pikepdf (/Metadata, /CreationDate, widget appearances, outline and link action types),
# qpdf --check (clean, or failing as on the original), and a second save identical to the
# first. Prints the sample, each file's failing checks and a summary. The checks themselves are in save_keeps_sample.py beside this script.
# Usage: bench/save_keeps_sample.sh [N] [FOLDER...]
#   N defaults to 8; the folders default to the corpus's pdf/pdfjs, pdf/qpdf, pdf/safedocs and
#   large. OFFSET (default 0) picks which one in N. PROBE names the scrivet-probe to use
#   (default: build/release, then build/bench, then build/test). JOBS, PEER_DB, KEEP, TIMEOUT:
#   see save_keeps_sample.py.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
n=8
if [[ $# -gt 0 && $1 =~ ^[0-9]+$ ]]; then
    n=$1
    shift
fi
[[ $n -ge 1 ]] || { echo "N must be at least 1" >&2; exit 2; }
offset=${OFFSET:-0}
corpus=$root/../shared/corpus
[[ -d $corpus ]] || corpus=$root/../../shared/corpus
folders=("$@")
[[ ${#folders[@]} -gt 0 ]] || folders=("$corpus/pdf/pdfjs" "$corpus/pdf/qpdf" \
    "$corpus/pdf/safedocs" "$corpus/large")
probe=${PROBE:-}
if [[ -z $probe ]]; then
    for p in "$root/build/release/bin/scrivet-probe" "$root/build/bench/bin/scrivet-probe" \
        "$root/build/test/bin/scrivet-probe"; do
        [[ -x $p ]] && probe=$p && break
    done
fi
[[ -x $probe ]] || { echo "scrivet-probe not built (cmake --preset release)" >&2; exit 2; }
for t in qpdf pdftoppm pdfimages pdffonts pdftotext pdfinfo gs; do
    command -v "$t" >/dev/null || { echo "$t missing" >&2; exit 2; }
done
/usr/bin/python3 -c 'import pikepdf, numpy' 2>/dev/null ||
    { echo "pikepdf or numpy missing for /usr/bin/python3" >&2; exit 2; }

sample=()
for folder in "${folders[@]}"; do
    mapfile -t all < <(find "$folder" -maxdepth 1 -type f -iname '*.pdf' | LC_ALL=C sort)
    for ((i = offset; i < ${#all[@]}; i += n)); do
        sample+=("${all[i]}")
    done
done
echo "probe: $probe"
echo "sample: one in $n (offset $offset), ${#sample[@]} files"
for f in "${sample[@]}"; do
    echo "  $f"
done
echo
exec /usr/bin/python3 "$root/bench/save_keeps_sample.py" "$probe" "${sample[@]}"
