#!/bin/bash
# Writes of a large chromatogram killed half way leave their temporary files;
# zelmora-cli status names them with their size and --clean removes them,
# while the chromatogram they were to replace stays whole.
set -euo pipefail
cli=$(realpath "$1")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export ZELMORA_HOME="$work/home"
chrom=$ZELMORA_HOME/Chromatograms
mkdir -p "$chrom"
cd "$work"

"$cli" synth "$chrom/big.stg" --samples 1000 --peaks 3 >/dev/null
cp "$chrom/big.stg" keep.stg
for round in 1 2 3 4 5 6; do
    "$cli" synth "$chrom/big.stg" --samples 6000000 --peaks 30 >/dev/null 2>&1 &
    pid=$!
    # Killed once its temporary file has begun to grow: a sanitized build on
    # a loaded machine takes seconds to make the trace before it writes.
    # A fast machine writes the whole file in some milliseconds: look
    # often, and kill every other write as soon as its file is seen.
    for _ in $(seq 30000); do
        compgen -G "$chrom/.big.stg.*" >/dev/null && break
        kill -0 $pid 2>/dev/null || break
        sleep 0.002
    done
    ((round % 2 == 0)) || sleep "0.0$((RANDOM % 2))$((RANDOM % 10))"
    kill -KILL $pid 2>/dev/null || true
    wait $pid 2>/dev/null || true
    [[ -f $chrom/big.stg ]]
    "$cli" info "$chrom/big.stg" >/dev/null
done
left=$(find "$chrom" -name '.big.stg.*' | wc -l)
((left > 0)) || { echo "no write was caught half way" >&2; exit 1; }
# No running write can own them once they are some seconds old.
find "$chrom" -name '.big.stg.*' -exec touch -d '1 minute ago' {} +
"$cli" status >status.txt
grep -q "Временные файлы прерванных записей: $left" status.txt || { cat status.txt >&2; exit 1; }
"$cli" status --json | /usr/bin/python3 -c '
import json, sys
found = json.load(sys.stdin)["staleTemporaryFiles"]
assert len(found) == int(sys.argv[1]) and all(f["bytes"] >= 0 for f in found), found
' "$left"
"$cli" status --clean >clean.txt
grep -q "Удалены временные файлы прерванных записей: $left" clean.txt || { cat clean.txt >&2; exit 1; }
[[ -z $(find "$chrom" -name '.big.stg.*') ]]
"$cli" status >status.txt
! grep -q "Временные файлы" status.txt
"$cli" info "$chrom/big.stg" >/dev/null
