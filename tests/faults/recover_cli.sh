#!/bin/bash
# zelmora-cli recover after a recording was killed: the chromatogram is made
# and its analysis is in the database, as a finished recording's is; a
# damaged journal gives what it holds, says what was lost, ends with code 1
# and is kept in Recovery/Damaged.
set -euo pipefail
cli=$(realpath "$1")
work=$(mktemp -d)
trap 'kill $(jobs -p) 2>/dev/null || true; rm -rf "$work"' EXIT
export ZELMORA_HOME="$work/home"
cd "$work"

"$cli" devices add --type "Демо АЦП" >/dev/null
"$cli" demo >/dev/null 2>&1
record_and_kill() {
    "$cli" record --device 1 --channel 1 --method Демо --minutes 5 >/dev/null 2>kill.err &
    local pid=$!
    for _ in $(seq 100); do
        grep -q 'точек [3-9][0-9]' kill.err 2>/dev/null && break
        sleep 0.1
    done
    sleep 0.3
    kill -KILL $pid
    wait $pid 2>/dev/null || true
}
analyses() {
    "$cli" db find --json | /usr/bin/python3 -c 'import json,sys; print(len(json.load(sys.stdin)["analyses"]))'
}

record_and_kill
before=$(analyses)
file=$("$cli" recover 2>recover.err) || { cat recover.err >&2; exit 1; }
[[ -f $file ]]
(($(analyses) == before + 1)) || { echo "the recovered analysis is not in the database" >&2; exit 1; }
key=$("$cli" info "$file" --json | /usr/bin/python3 -c 'import json,sys; print(json.load(sys.stdin)["passport"]["databaseKey"])')
"$cli" db show "$key" --json | grep -q "$(basename "$file")"

# A damaged journal: one byte in its middle.
record_and_kill
journal=$(ls "$ZELMORA_HOME"/Recovery/*.zrj)
size=$(stat -c %s "$journal")
printf '\x55' | dd of="$journal" bs=1 seek=$((size * 2 / 3)) conv=notrunc 2>/dev/null
rc=0
"$cli" recover >out.txt 2>recover.err || rc=$?
((rc == 1)) || { echo "exit $rc after a damaged journal" >&2; cat recover.err >&2; exit 1; }
grep -q 'повреждён' recover.err
grep -q 'Recovery/Damaged' recover.err
[[ -f $(cat out.txt) ]]
[[ -z $(ls "$ZELMORA_HOME"/Recovery/*.zrj 2>/dev/null) ]]
[[ -n $(ls "$ZELMORA_HOME"/Recovery/Damaged/*.zrj) ]]
