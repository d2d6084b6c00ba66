#!/bin/bash
# zelmora-cli record on a simulated converter whose line goes away in the
# middle of the run (the simulator killed, as a USB adapter pulled out): the
# recording ends within the silence time without spinning, says why, keeps
# and saves what it had, and exits with code 1.
set -euo pipefail
cli=$(realpath "$1")
sim=$(dirname "$cli")/../tools/zelmora-sim
work=$(mktemp -d)
trap 'kill $(jobs -p) 2>/dev/null || true; rm -rf "$work"' EXIT
export ZELMORA_HOME="$work/home"
cd "$work"

"$cli" demo >/dev/null 2>&1
"$sim" ostrel --speed 2 >sim.out 2>sim.err &
simpid=$!
for _ in $(seq 100); do [[ -s sim.out ]] && break; sleep 0.05; done
"$cli" devices add --type ostrel --path "$(head -1 sim.out)" >/dev/null
"$cli" record --device 1 --channel 1 --method Демо --minutes 5 >file.txt 2>rec.err &
rec=$!
for _ in $(seq 200); do
    grep -q 'точек [2-9][0-9]' rec.err 2>/dev/null && break
    sleep 0.05
done
grep -q 'точек [2-9][0-9]' rec.err || { cat rec.err >&2; exit 1; }
kill -TERM $simpid
wait $simpid 2>/dev/null || true
start=$(date +%s%N)
rc=0
# The silence time is 5 s; the lost line must end the run well before.
timeout 20 tail --pid=$rec -f /dev/null || true
wait $rec || rc=$?
ms=$((($(date +%s%N) - start) / 1000000))
((rc == 1)) || { echo "exit $rc" >&2; cat rec.err >&2; exit 1; }
((ms < 4000)) || { echo "the recording ended only after $ms ms" >&2; exit 1; }
grep -q 'связь с прибором потеряна' rec.err || { cat rec.err >&2; exit 1; }
file=$(cat file.txt)
[[ -f $file ]]
points=$("$cli" info "$file" --json | /usr/bin/python3 -c 'import json,sys; print(json.load(sys.stdin)["samples"])')
((points >= 20)) || { echo "only $points points kept" >&2; exit 1; }
[[ -z $(ls "$ZELMORA_HOME/Recovery"/*.zrj 2>/dev/null) ]]
