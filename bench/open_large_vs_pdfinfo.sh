#!/usr/bin/env bash
# Opening the large documents against pdfinfo. For each file it prints pdfinfo's whole run,
# the probe's whole run ("scrivet-probe pages FILE") and the engine's in-process opening with
# the page list (bench_open_large), and two ratios:
#   inproc/pdfinfo  goal at most 0.5
#   probe/pdfinfo   goal at most 1.0
# Usage: bench/open_large_vs_pdfinfo.sh [FILE...] (default: ../shared/corpus/large/*.pdf).
# Build first: cmake --preset bench && cmake --build build/bench
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bin=${BENCH_BIN:-$root/build/bench/bin}
probe=$bin/scrivet-probe
bench=$bin/bench_open_large
for b in "$probe" "$bench"; do
    [ -x "$b" ] || { echo "missing $b: cmake --preset bench && cmake --build build/bench" >&2; exit 2; }
done
command -v pdfinfo >/dev/null || { echo "pdfinfo missing (poppler-utils)" >&2; exit 2; }
if [ $# -eq 0 ]; then
    large=$root/../shared/corpus/large
    [ -d "$large" ] || large=$root/../../shared/corpus/large
    files=("$large"/*.pdf)
else
    files=("$@")
fi
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# Mean wall time of a whole command in milliseconds: hyperfine when present, else a loop.
whole_ms() {
    if command -v hyperfine >/dev/null; then
        hyperfine -N --warmup 3 --min-runs 15 --export-json "$tmp/h.json" "$*" >/dev/null 2>&1
        python3 -c 'import json,sys; print("%.2f" % (json.load(open(sys.argv[1]))["results"][0]["mean"]*1000))' "$tmp/h.json"
    else
        "$@" >/dev/null 2>&1 || true
        local n=15 start end
        start=$(date +%s%N)
        for _ in $(seq $n); do "$@" >/dev/null 2>&1 || true; done
        end=$(date +%s%N)
        python3 -c "print('%.2f' % (($end - $start) / 1e6 / $n))"
    fi
}

printf '%-28s %10s %10s %10s %15s %13s\n' file pdfinfo_ms probe_ms inproc_ms inproc/pdfinfo probe/pdfinfo
for f in "${files[@]}"; do
    name=$(basename "$f")
    pdfinfo_ms=$(whole_ms pdfinfo "$f")
    probe_ms=$(whole_ms "$probe" pages "$f")
    # The in-process benchmark reads the files of the folder that holds this one.
    SCRIVET_LARGE_DIR=$(dirname "$f") "$bench" --benchmark_filter="BM_OpenLarge/$name\$" \
        --benchmark_min_time=0.5 --benchmark_format=json >"$tmp/b.json" 2>/dev/null
    inproc_ms=$(python3 -c 'import json,sys
b=[x for x in json.load(open(sys.argv[1]))["benchmarks"] if x.get("run_type","iteration")=="iteration"]
print("%.2f" % b[0]["real_time"] if b else "nan")' "$tmp/b.json")
    python3 - "$name" "$pdfinfo_ms" "$probe_ms" "$inproc_ms" <<'PY'
import sys
name, pdfinfo, probe, inproc = sys.argv[1], *map(float, sys.argv[2:])
print("%-28s %10.2f %10.2f %10.2f %15.2f %13.2f" % (name[:28], pdfinfo, probe, inproc, inproc / pdfinfo, probe / pdfinfo))
PY
done
