#!/usr/bin/env bash
# Filling every field of a form: "scrivet-probe edit IN OUT SCRIPT" with one `fill` line per
# fillable field (text fields get a short text, check boxes and radio groups their other
# state, choice fields another option) against "qpdf --update-from-json" setting the same /V
# values in the field objects (no appearances: the least a tool must do). Mean wall time of
# each (hyperfine) and the ratio ours/qpdf (goal: at most 3).
# Usage: bench/fill_vs_peers.sh [FILE...] (default: the largest AcroForm file of the corpus's
# pdf/qpdf folder). Build first: cmake --preset bench && cmake --build build/bench
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bin=${BENCH_BIN:-$root/build/bench/bin}
probe=$bin/scrivet-probe
[ -x "$probe" ] || { echo "missing $probe: cmake --preset bench && cmake --build build/bench" >&2; exit 2; }
command -v qpdf >/dev/null || { echo "qpdf missing" >&2; exit 2; }
command -v hyperfine >/dev/null || { echo "hyperfine missing" >&2; exit 2; }
py=/usr/bin/python3
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

if [ $# -eq 0 ]; then
    corpus=$root/../shared/corpus/pdf/qpdf
    [ -d "$corpus" ] || corpus=$root/../../shared/corpus/pdf/qpdf
    best=""
    best_n=0
    for f in "$corpus"/*.pdf; do
        n=$(qpdf --json=2 --json-key=acroform "$f" 2>/dev/null |
            "$py" -c 'import json,sys
try: print(len(json.load(sys.stdin)["acroform"]["fields"]))
except Exception: print(0)' 2>/dev/null || echo 0)
        if [ "$n" -gt "$best_n" ]; then best=$f; best_n=$n; fi
    done
    [ -n "$best" ] || { echo "no AcroForm file found" >&2; exit 2; }
    files=("$best")
else
    files=("$@")
fi

mean_ms() {
    hyperfine -N --warmup 1 --min-runs 5 --export-json "$tmp/h.json" "$*" >/dev/null 2>&1 || { echo nan; return; }
    "$py" -c 'import json,sys; print("%.1f" % (json.load(open(sys.argv[1]))["results"][0]["mean"]*1000))' "$tmp/h.json"
}

printf '%-28s %7s %9s %9s %9s\n' file fields ours_ms qpdf_ms ours/qpdf
for f in "${files[@]}"; do
    # The fill script and the qpdf update, from qpdf's view of the form.
    qpdf --json=2 --json-key=acroform "$f" >"$tmp/form.json"
    qpdf --json=2 --json-key=qpdf "$f" >"$tmp/objects.json"
    n=$("$py" - "$tmp/form.json" "$tmp/objects.json" "$tmp/script.txt" "$tmp/update.json" <<'PY'
import json, sys
form = json.load(open(sys.argv[1]))["acroform"]["fields"]
objects = json.load(open(sys.argv[2]))["qpdf"][1]
script, update, seen = [], {}, set()
groups = {}
for w in form:
    groups.setdefault(w["fullname"], []).append(w)
for name, widgets in groups.items():
    w = widgets[0]
    if " " in name or '"' in name or w["fieldflags"] & 1:
        continue
    ft, ff = w["fieldtype"], w["fieldflags"]
    if ft == "/Tx":
        value, v = "Sk", "u:Sk"
    elif ft == "/Btn" and not ff & 0x10000:
        states = [s for x in widgets for s in x.get("appearancestates") or [] if s != "/Off"]
        if not states:
            continue
        current = w.get("value")
        others = [s for s in states if s != current]
        value = (others or ["/Off"])[0]
        v = value
        value = "off" if value == "/Off" else value[1:]
    elif ft == "/Ch":
        choices = [c for c in w.get("choices") or [] if c != w.get("value", "")[2:]]
        if not choices:
            continue
        value, v = choices[0], "u:" + choices[0]
    else:
        continue
    script.append('fill %s "%s"' % (name, value.replace('"', '""')))
    key = "obj:" + w["object"]
    obj = objects.get(key, {}).get("value")
    if isinstance(obj, dict):
        obj = dict(obj)
        obj["/V"] = v
        update[key] = {"value": obj}
open(sys.argv[3], "w").write("\n".join(script) + "\n")
json.dump({"qpdf": [{"jsonversion": 2, "pushedinheritedpageresources": False,
                     "calledgetallpages": False, "maxobjectid": 0}, update]},
          open(sys.argv[4], "w"))
print(len(script))
PY
)
    ours=$(mean_ms "$probe" edit "$f" "$tmp/ours.pdf" "$tmp/script.txt")
    theirs=$(mean_ms qpdf "$f" --update-from-json="$tmp/update.json" "$tmp/qpdf.pdf")
    r=$("$py" -c "import sys; a,b=float(sys.argv[1]),float(sys.argv[2]); print('%.2f' % (a/b) if b > 0 else '-')" "$ours" "$theirs")
    printf '%-28s %7s %9s %9s %9s\n' "$(basename "$f" | cut -c1-28)" "$n" "$ours" "$theirs" "$r"
done
