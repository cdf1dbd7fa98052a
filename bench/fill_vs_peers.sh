#!/usr/bin/env bash
# Filling every field of a form: "scrivet-probe edit IN OUT SCRIPT" with one `fill` line per
# fillable field (text fields get "Scrivet-k-ü" within their MaxLen, check boxes and radio
# groups another state, choice fields another option) against "qpdf --update-from-json" setting the same /V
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
except Exception: print(0)' 2>/dev/null || true)
        # qpdf failing on a damaged file still leaves the one count python printed.
        n=$(printf '%s\n' "$n" | head -n 1)
        if [ "${n:-0}" -gt "$best_n" ]; then best=$f; best_n=$n; fi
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
    # The fill script from our loader's view of the form (each widget's export value), the
    # qpdf update from qpdf's objects.
    "$probe" fields "$f" >"$tmp/fields.json" 2>/dev/null
    qpdf --json=2 --json-key=acroform "$f" >"$tmp/form.json"
    qpdf --json=2 --json-key=qpdf "$f" >"$tmp/objects.json"
    n=$("$py" - "$tmp/fields.json" "$tmp/form.json" "$tmp/objects.json" "$tmp/script.txt" "$tmp/update.json" <<'PY'
import json, sys
ours = json.load(open(sys.argv[1]))["annotations"]
form = json.load(open(sys.argv[2]))["acroform"]["fields"]
objects = json.load(open(sys.argv[3]))["qpdf"][1]
holder = {}
for w in form:
    holder.setdefault(w["fullname"], w.get("parent") or w["object"])
groups, order = {}, []
for a in ours:
    name = a["fieldName"]
    if a["kind"] < 1 or a["kind"] > 6 or a["kind"] == 2 or not name or a.get("annot", -1) >= 0:
        continue
    if not a["visible"] or a["fieldFlags"] & 1:
        continue
    if name not in groups:
        order.append(name)
    groups.setdefault(name, []).append(a)
script, update = [], {}
for name in order:
    w = groups[name]
    a = w[0]
    kind = a["kind"]
    if kind == 1:
        text = "Scrivet-k-\u00fc"
        if a["maxLength"] > 0:
            text = text[:a["maxLength"]]
        value, v = text, "u:" + text
    elif kind in (3, 4):
        off = [x for x in w if not x["checked"] and x["exportValue"]]
        if off:
            value = off[0]["exportValue"]
            v = "/" + value
        else:
            value, v = "off", "/Off"
    else:
        options = [o for o in a["optionTexts"] if o != a["value"] and o.strip()]
        if not options:
            continue
        value, v = options[0], "u:" + options[0]
    script.append('fill "%s" "%s"' % (name.replace('"', '""'), value.replace('"', '""')))
    key = "obj:" + holder.get(name, "")
    obj = objects.get(key, {}).get("value")
    if isinstance(obj, dict):
        obj = dict(obj)
        obj["/V"] = v
        update[key] = {"value": obj}
open(sys.argv[4], "w").write("\n".join(script) + "\n")
json.dump({"qpdf": [{"jsonversion": 2, "pushedinheritedpageresources": False,
                     "calledgetallpages": False, "maxobjectid": 0}, update]},
          open(sys.argv[5], "w"))
print(len(script))
PY
)
    # A refused line makes our figure meaningless: say which.
    "$probe" edit "$f" "$tmp/ours.pdf" "$tmp/script.txt" >/dev/null 2>"$tmp/err" ||
        { echo "$(basename "$f"): $(grep -m1 '^line' "$tmp/err")" >&2; }
    ours=$(mean_ms "$probe" edit "$f" "$tmp/ours.pdf" "$tmp/script.txt")
    theirs=$(mean_ms qpdf "$f" --update-from-json="$tmp/update.json" "$tmp/qpdf.pdf")
    r=$("$py" -c "import sys; a,b=float(sys.argv[1]),float(sys.argv[2]); print('%.2f' % (a/b) if b > 0 else '-')" "$ours" "$theirs")
    printf '%-28s %7s %9s %9s %9s\n' "$(basename "$f" | cut -c1-28)" "$n" "$ours" "$theirs" "$r"
done
