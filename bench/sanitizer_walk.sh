#!/usr/bin/env bash
# Walks corpus files through save, an edit script, the exports and signing with the sanitized
# scrivet-probe (the test build: AddressSanitizer and UndefinedBehaviorSanitizer), each run under
# "timeout"; prints every sanitizer report, crash and timeout, and a summary.
# Usage: bench/sanitizer_walk.sh [N] [FOLDER...]
#   One in N files (default 3) of each folder; the folders default to the corpus's pdf/pdfjs,
#   pdf/qpdf, pdf/safedocs, pdf/differences and the fuzz finds. OFFSET picks which one in N.
# Environment: PROBE (default build/test/bin/scrivet-probe), JOBS (parallel files, default 4),
#   LIMIT (seconds per run, default 60), OUT (folder for the logs of failing runs).
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
n=3
if [[ $# -gt 0 && $1 =~ ^[0-9]+$ ]]; then
    n=$1
    shift
fi
offset=${OFFSET:-0}
shared=$root/../shared
[[ -d $shared/corpus ]] || shared=$root/../../shared
folders=("$@")
[[ ${#folders[@]} -gt 0 ]] || folders=("$shared/corpus/pdf/pdfjs" "$shared/corpus/pdf/qpdf" \
    "$shared/corpus/pdf/safedocs" "$shared/corpus/pdf/differences" "$shared/fuzz-finds")
probe=${PROBE:-$root/build/test/bin/scrivet-probe}
[[ -x $probe ]] || { echo "missing $probe (cmake --preset test)" >&2; exit 2; }
limit=${LIMIT:-60}
out=${OUT:-$(mktemp -d)}
mkdir -p "$out"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# A throwaway certificate database with one self-signed signer.
db=$work/nss
mkdir -p "$db"
head -c 2048 /dev/urandom >"$work/noise"
if ! certutil -N -d "sql:$db" --empty-password >/dev/null 2>&1 ||
    ! certutil -S -n walker -s "CN=Walk Signer,E=walk@example.org" -x -t ",," -k rsa -g 2048 \
        -m 7 -v 12 -z "$work/noise" -d "sql:$db" >/dev/null 2>&1; then
    echo "certutil failed: cannot make the certificate database" >&2
    exit 2
fi

# The edit script: a text, a shape, a note, a bookmark, a signature field, then copy/paste,
# undo and redo, a turn and a property.
cat >"$work/edit.txt" <<'SCRIPT'
new rect 1 40 40 140 120
add-text 1 60 200 "Walked here"
add-note 1 300 300 "A note"
new signature 1 400 40 560 100
add-bookmark "Walk" 1
set-info title "Walked"
select-all 1
copy 1
paste 1
undo
redo
rotate-pages 1 90
undo-all
redo-all
SCRIPT

# The folders' picks interleaved, so that a walk cut short has met every folder.
picks=()
for folder in "${folders[@]}"; do
    list=$work/picks.${#picks[@]}
    find "$folder" -maxdepth 1 -type f | LC_ALL=C sort |
        awk -v n="$n" -v o="$offset" '(NR - 1) >= o && (NR - 1 - o) % n == 0' >"$list"
    picks+=("$list")
done
mapfile -t sample < <(paste -d '\n' "${picks[@]}" | grep -v '^$')
echo "probe: $probe"
echo "sample: one in $n (offset $offset), ${#sample[@]} files; logs of failing runs in $out"

export ASAN_OPTIONS=detect_leaks=1:quarantine_size_mb=32:malloc_context_size=10
export LSAN_OPTIONS=suppressions=$root/tests/lsan-print.supp
export UBSAN_OPTIONS=print_stacktrace=1
export QT_QPA_PLATFORM=offscreen DBUS_SESSION_BUS_ADDRESS=disabled:

# One run: prints "STAGE FILE: what" for a sanitizer report, a crash or a timeout.
step() {
    local stage=$1 file=$2 dir=$3
    shift 3
    timeout -k 5 "$limit" "$probe" "$@" >"$dir/$stage.out" 2>"$dir/$stage.err"
    local rc=$?
    local what=""
    if grep -q "ERROR: AddressSanitizer\|ERROR: LeakSanitizer" "$dir/$stage.err"; then
        what="asan: $(grep -m1 -o 'ERROR: [A-Za-z]*Sanitizer: [^ ]*.*' "$dir/$stage.err" | cut -c1-120)"
    elif grep -q "runtime error:" "$dir/$stage.err"; then
        what="ubsan: $(grep -m1 'runtime error:' "$dir/$stage.err" | cut -c1-160)"
    elif [[ $rc -eq 124 || $rc -eq 137 ]]; then
        what="timeout (${limit}s)"
    elif [[ $rc -ge 128 ]]; then
        what="crash: signal $((rc - 128))"
    fi
    if [[ -n $what ]]; then
        local keep
        keep="$out/$(basename "$file").$stage"
        cp "$dir/$stage.err" "$keep.err"
        echo "FAIL $stage $(basename "$file"): $what"
    fi
}

walk_one() {
    local file=$1
    local dir
    dir=$(mktemp -d -p "$work")
    step save "$file" "$dir" save "$file" "$dir/saved.pdf"
    step edit "$file" "$dir" edit "$file" "$dir/edited.pdf" "$work/edit.txt"
    if [[ -s $dir/edited.pdf ]]; then
        step sign "$file" "$dir" sign "$dir/edited.pdf" "$dir/signed.pdf" --db "sql:$db" \
            --cert walker
        step sign-resave "$file" "$dir" sign "$dir/edited.pdf" "$dir/signed2.pdf" \
            --db "sql:$db" --cert walker --resave
    fi
    step html "$file" "$dir" export "$file" "$dir/x.html" --format html --pages 1-3
    step docx "$file" "$dir" export "$file" "$dir/x.docx" --format docx --pages 1-3
    step xps "$file" "$dir" export "$file" "$dir/x.xps" --format xps --pages 1-3
    step png "$file" "$dir" export "$file" "$dir/x.png" --format png --dpi 50 --pages 1-2
    rm -rf "$dir"
    echo "done $(basename "$file")"
}
export -f step walk_one
export probe limit out work db

# shellcheck disable=SC2016 # the inner shell expands $1
printf '%s\0' "${sample[@]}" | xargs -0 -n 1 -P "${JOBS:-4}" bash -c 'walk_one "$1"' _ |
    tee "$work/log"
echo
echo "files walked: $(grep -c '^done' "$work/log")"
failing=$(grep -c '^FAIL' "$work/log" || true)
echo "failing runs: $failing"
# The walk fails when a run failed; with none, the summaries below print nothing.
[[ $failing -eq 0 ]] && exit 0
grep '^FAIL' "$work/log" | awk '{print $2}' | sort | uniq -c
grep '^FAIL' "$work/log" | sed 's/^FAIL [^ ]* [^:]*: //' | cut -c1-60 | sort | uniq -c | sort -rn
exit 1
