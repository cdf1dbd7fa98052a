#!/usr/bin/env bash
# Time to the first page on screen: the program started on a file with the first-page hook
# (SCRIVET_FIRST_PAGE=-, one Xvfb server for all runs) against "pdftoppm -f 1 -l 1 -r D"
# with hyperfine, D being the resolution the program reports. Prints each peer's mean
# time over ours (the goal: ours at most 2x pdftoppm's). A first row times the program with
# no file (its untitled page on screen): the share of start-up, window mapping, first paint
# and grab that no document can go below. A second row times bench_floor_bare_window, a bare
# Qt Widgets window shown and read back the same way (with the program's session-bus
# handling: no bus address means none to reach here): what any Qt Widgets window costs.
# Usage: bench/first_page_vs_peers.sh [FILE...] (default: the large corpus files).
# BASE_APP=path adds another build of the program to every hyperfine run (base against new
# in the same sitting, on a shared machine the only fair comparison). Times are medians of at
# least RUNS runs (default 5; more on a loaded machine).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
app=${APP:-$root/build/bench/bin/quorvel-scrivet}
[ -x "$app" ] || { echo "build the bench tree first: cmake --preset bench && cmake --build build/bench" >&2; exit 2; }
command -v hyperfine >/dev/null || { echo "hyperfine missing (scripts/deps.sh test)" >&2; exit 2; }
command -v Xvfb >/dev/null || { echo "Xvfb missing (scripts/deps.sh test)" >&2; exit 2; }
large=$root/../shared/corpus/large
[ -d "$large" ] || large=$root/../../shared/corpus/large
if [ $# -eq 0 ]; then
    files=("$large/source3.pdf" "$large/pgfmanual.pdf" "$large/hyperref.pdf")
else
    files=("$@")
fi
tmp=$(mktemp -d)
display=:$((90 + RANDOM % 100))
# -noreset: as on a desktop, the server stays as it is between programs. Without it the server
# resets whenever its last client leaves and compiles its keyboard map anew (xkbcomp, ~50 ms),
# which the next run, started at once, would wait for.
Xvfb "$display" -noreset -screen 0 1600x1600x24 >/dev/null 2>&1 &
xvfb=$!
trap 'kill $xvfb 2>/dev/null; rm -rf "$tmp"' EXIT
sleep 1
export DISPLAY=$display XDG_CONFIG_HOME=$tmp/config
base=${BASE_APP:-}
runs=${RUNS:-5}
printf '%-30s %8s %10s %12s %10s %10s %10s\n' file dpi ours_ms pdftoppm_ms ratio base_ms base_ratio
floor=$(dirname "$app")/bench_floor_bare_window
[ -x "$floor" ] || { echo "bench_floor_bare_window missing: build the bench tree" >&2; exit 2; }
bus=${DBUS_SESSION_BUS_ADDRESS:-disabled:}
base_run=()
[ -n "$base" ] && base_run=("env SCRIVET_FIRST_PAGE=- $base")
if hyperfine -N --warmup 1 --min-runs "$runs" --export-json "$tmp/r.json" \
    "env SCRIVET_FIRST_PAGE=- $app" "env DBUS_SESSION_BUS_ADDRESS=$bus $floor" \
    "${base_run[@]}" >/dev/null 2>&1; then
    python3 - "$tmp/r.json" <<'PY'
import json, sys
r = [x["median"] * 1000 for x in json.load(open(sys.argv[1]))["results"]]
b = "%10.1f" % r[2] if len(r) > 2 else "%10s" % "-"
print("%-30s %8s %10.1f %12s %10s %s %10s" % ("(no file)", "-", r[0], "-", "-", b, "-"))
print("%-30s %8s %10.1f %12s %10s %10s %10s" % ("(bare Qt window)", "-", r[1], "-", "-", "-", "-"))
PY
fi
for f in "${files[@]}"; do
    [ -f "$f" ] || continue
    line=$(SCRIVET_FIRST_PAGE=- "$app" "$f" 2>/dev/null | grep '^first-page' || true)
    dpi=$(sed -n 's/.* dpi=\([0-9]*\).*/\1/p' <<<"$line")
    [ -n "$dpi" ] || { echo "$(basename "$f"): no first page" >&2; continue; }
    base_run=()
    [ -n "$base" ] && base_run=("env SCRIVET_FIRST_PAGE=- $base $f")
    hyperfine -N --warmup 1 --min-runs "$runs" --export-json "$tmp/r.json" \
        "env SCRIVET_FIRST_PAGE=- $app $f" \
        "pdftoppm -f 1 -l 1 -r $dpi $f $tmp/out" "${base_run[@]}" >/dev/null 2>&1 || continue
    python3 - "$tmp/r.json" "$(basename "$f")" "$dpi" <<'PY'
import json, sys
r = [x["median"] * 1000 for x in json.load(open(sys.argv[1]))["results"]]
b = "%10.1f %10.2f" % (r[2], r[2] / r[1]) if len(r) > 2 else "%10s %10s" % ("-", "-")
print("%-30s %8s %10.1f %12.1f %10.2f %s" % (sys.argv[2][:30], sys.argv[3], r[0], r[1], r[0] / r[1], b))
PY
done
