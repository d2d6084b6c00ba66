#!/bin/bash
# Several programs saving the same chromatograms to the database at once: one
# analysis per file, whatever the order in which they get the database, and
# each file names its own analysis. Then saves of a program killed at random
# moments: no file claims an analysis that is not its own.
set -euo pipefail
cli=$(realpath "$1")
work=$(mktemp -d)
trap 'kill $(jobs -p) 2>/dev/null || true; rm -rf "$work"' EXIT
export ZELMORA_HOME="$work/home"
cd "$work"

"$cli" db init >/dev/null
files=20
"$cli" synth base.stg --samples 400 --peaks 3 >/dev/null
for i in $(seq 1 $files); do cp base.stg "run$i.stg"; done

# Four programs save all of them in the same order, so that they meet on
# every file.
for p in 1 2 3 4; do
    (for i in $(seq 1 $files); do
        "$cli" db save "run$i.stg" >/dev/null 2>>"save$p.err" || echo "run$i" >>"failed$p"
    done) &
done
wait
if compgen -G "failed*" >/dev/null; then
    echo "saves failed:" >&2
    cat failed* save*.err >&2
    exit 1
fi
rows=$("$cli" db find --json | /usr/bin/python3 -c 'import json,sys; print(len(json.load(sys.stdin)["analyses"]))')
[[ $rows == "$files" ]] || { echo "expected $files analyses, got $rows" >&2; exit 1; }
for i in $(seq 1 $files); do
    key=$("$cli" info "run$i.stg" --json | /usr/bin/python3 -c 'import json,sys; print(json.load(sys.stdin)["passport"]["databaseKey"])')
    file=$("$cli" db show "$key" --json | /usr/bin/python3 -c 'import json,sys; print(json.load(sys.stdin)["analysis"]["fileName"])')
    [[ $file == "$work/run$i.stg" ]] || { echo "run$i.stg names analysis $key of $file" >&2; exit 1; }
done

# A saving program killed at random moments, again and again.
for round in $(seq 1 10); do
    for i in 1 2 3 4 5; do "$cli" synth "k$round-$i.stg" --samples 300 --peaks 2 \
        --analysis-time $((1700000000 + round)) >/dev/null; done
    (for i in 1 2 3 4 5; do
        "$cli" db save "k$round-$i.stg" >/dev/null 2>&1 &
        echo $! >saving.pid
        wait $! || true
    done) &
    saver=$!
    sleep "0.0$((RANDOM % 9))"
    kill -KILL $saver 2>/dev/null || true
    [[ -f saving.pid ]] && kill -KILL "$(cat saving.pid)" 2>/dev/null || true
    wait $saver 2>/dev/null || true
    rm -f saving.pid
done
check() {
    /usr/bin/python3 - "$cli" "$work" "$1" <<'PY'
import glob, json, subprocess, sys
cli, work, all_saved = sys.argv[1], sys.argv[2], sys.argv[3] == "all"
def run(*a):
    return json.loads(subprocess.run([cli, *a], capture_output=True, check=True, text=True).stdout)
rows = {a["key"]: a for a in run("db", "find", "--json")["analyses"]}
for f in sorted(glob.glob(work + "/k*.stg")):
    key = run("info", f, "--json")["passport"]["databaseKey"]
    if key > 0:
        assert key in rows, f"{f} claims analysis {key}, which was never committed"
        assert rows[key]["fileName"] == f, f"{f} claims analysis {key} of {rows[key]['fileName']}"
if all_saved:
    # A save killed after its commit: the file got its number at its next save.
    names = [a["fileName"] for a in rows.values()]
    assert len(names) == len(set(names)), "a file has two analyses"
    for key, a in rows.items():
        f = a["fileName"]
        assert run("info", f, "--json")["passport"]["databaseKey"] == key, f"{f} lost analysis {key}"
PY
}
check killed
for f in k*.stg; do "$cli" db save "$f" >/dev/null; done
check all
