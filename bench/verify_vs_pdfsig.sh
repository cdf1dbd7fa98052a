#!/usr/bin/env bash
# Verifying a signed large file: scrivet-probe verify against pdfsig, time and peak memory.
# Usage: bench/verify_vs_pdfsig.sh [BUILD_DIR] [FILE]  (default build/release and
# ../shared/corpus/large/pgfmanual.pdf). A throwaway NSS database signs the file first.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-build/release}
large=$root/../shared/corpus/large
[ -d "$large" ] || large=$root/../../shared/corpus/large
file=${2:-$large/pgfmanual.pdf}
probe="$build/bin/scrivet-probe"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
db="sql:$work/db"
mkdir -p "$work/db"
certutil -N -d "$db" --empty-password
head -c 2048 /dev/urandom >"$work/noise"
certutil -S -n Bench -s "CN=Bench Signer" -x -t "CT,C,C" -m 1 -d "$db" -z "$work/noise" >/dev/null
pdfsig -nssdir "$db" -add-signature -nick Bench -new-signature-field-name Bench "$file" \
    "$work/signed.pdf" >/dev/null
measure() {
    /usr/bin/time -f "%e s, %M KB" "$@" >/dev/null 2>"$work/time" || true
    tail -1 "$work/time"
}
echo "file: $(basename "$file") ($(stat -c %s "$work/signed.pdf") bytes)"
echo "scrivet-probe verify: $(measure "$probe" verify "$work/signed.pdf" --db "$db")"
echo "pdfsig:               $(measure pdfsig -nssdir "$db" "$work/signed.pdf")"
