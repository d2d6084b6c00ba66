#!/bin/bash
# Automatic marking with proposed parameters on the real chromatograms of
# tests/data against the peak tables their own software reported: every
# trace keeps the goal of tests/data/realdata/marking_notes.txt (the general
# one: 90 % of the reported peaks found, at most 15 % extra, median area
# deviation at most 3 %), at its own rate and, for the flame ionisation
# traces, recorded twelve times slower (0.4 points per second, peaks two
# samples wide at half height).
set -euo pipefail
cli="$1"
data="$(cd "$(dirname "$0")/../data" && pwd)"
tool="$(cd "$(dirname "$0")/../tools" && pwd)/marking_eval.py"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export ZELMORA_HOME="$work/home"
real="$data/realdata"
notes="$real/marking_notes.txt"
traces=()
for f in "$real"/*.csv; do
    [[ $f == *.peaks.csv ]] || traces+=("$f")
done
/usr/bin/python3 "$tool" --cli "$cli" --notes "$notes" --check \
    "${traces[@]}" "$data/aia/VARIAN1.CDF" "$data/aia/HP-CH.CDF" "$data/aia/SHMDZU1.CDF" \
    >"$work/table.txt" 2>&1 || { cat "$work/table.txt"; exit 1; }
cat "$work/table.txt"
/usr/bin/python3 "$tool" --cli "$cli" --notes "$notes" --check --slower 12 \
    "$real/fid_agilent8890_pona_gc2asm.csv" "$real/fid_agilent6890_dfa708.csv"
