#!/usr/bin/env bash
# A book full of form fields against the peers: make_form_book.py writes a long document
# whose pages each carry a push button with a JavaScript action and five text fields, its
# objects in object streams (the corpus has no such file). On it: building every page
# (build_pages_vs_peers.sh: ours against pdftotext and Ghostscript's nullpage), a plain save
# against qpdf and Ghostscript's pdfwrite (wall time, processor time and peak memory, one run
# each after a warm-up), and the number of stderr lines of our two commands (a valid file: none).
# Goals: page building <= 0.5x pdftotext, save time <= 1.5x qpdf, save memory <= qpdf.
# Usage: bench/form_book_vs_peers.sh [PAGES] (default 573).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
probe=${PROBE:-$root/build/bench/bin/scrivet-probe}
[ -x "$probe" ] || { echo "build the bench tree first: cmake --preset bench && cmake --build build/bench" >&2; exit 2; }
[ -x /usr/bin/time ] || { echo "/usr/bin/time missing (apt-get install time)" >&2; exit 2; }
command -v qpdf >/dev/null || { echo "qpdf missing" >&2; exit 2; }
command -v gs >/dev/null || { echo "gs missing (ghostscript)" >&2; exit 2; }
pages=${1:-573}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
book=$tmp/form-book.pdf
/usr/bin/python3 "$root/bench/make_form_book.py" "$book" "$pages"

PROBE=$probe "$root/bench/build_pages_vs_peers.sh" "$book"
echo

# Wall seconds, processor seconds (user + system) and peak resident kilobytes of one run after
# a warm-up, output thrown away. On a busy machine the wall time waits for a core: the
# processor time is the figure to compare then.
measure() {
    "$@" >/dev/null 2>&1 || true
    /usr/bin/time -f '%e %U %S %M' -o "$tmp/t" "$@" >/dev/null 2>&1 || true
    read -r e u s m <"$tmp/t"
    echo "$e $(/usr/bin/python3 -c "print($u + $s)") $m"
}
read -r us_s us_c us_kb < <(measure "$probe" save "$book" "$tmp/ours.pdf")
read -r q_s q_c q_kb < <(measure qpdf "$book" "$tmp/qpdf.pdf")
read -r g_s g_c g_kb < <(measure gs -q -dBATCH -dNOPAUSE -sDEVICE=pdfwrite -o "$tmp/gs.pdf" "$book")
printf '%-10s %8s %8s %8s %8s %8s %8s %8s %9s %9s %9s\n' save us_s us_cpu us_MB qpdf_s \
    qpdf_cpu qpdf_MB gs_s us/qpdf cpu/qpdf MB/qpdf
/usr/bin/python3 - "$us_s" "$us_c" "$us_kb" "$q_s" "$q_c" "$q_kb" "$g_s" <<'PY'
import sys
us_s, us_c, us_kb, q_s, q_c, q_kb, g_s = map(float, sys.argv[1:])
print("%-10s %8.2f %8.2f %8.0f %8.2f %8.2f %8.0f %8.2f %9.2f %9.2f %9.2f" % (
    "form-book", us_s, us_c, us_kb / 1024, q_s, q_c, q_kb / 1024, g_s,
    us_s / q_s if q_s else 0, us_c / q_c if q_c else 0, us_kb / q_kb if q_kb else 0))
PY
echo
shapes_lines=$("$probe" shapes "$book" --all 2>&1 >/dev/null | grep -vc '^QStandardPaths' || true)
save_lines=$("$probe" save "$book" "$tmp/ours.pdf" 2>&1 >/dev/null | grep -vc '^QStandardPaths' || true)
echo "stderr lines: shapes --all $shapes_lines, save $save_lines"
