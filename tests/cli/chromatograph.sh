#!/bin/bash
# The chromatograph brought to readiness from the command line against the
# simulated instrument (cold start, 50 times speed): the state changes and
# readiness reasons on stderr, exit 0 when ready; a standing overheat ends
# in the error stop with its reason, which "state" and "alarms" show. The
# service engineer's commands (modules, status, get, set, pnp) against the
# warm instrument, and a series of three recorded headless, started at the
# instrument's button and continued by the chromatograph.
set -euo pipefail
trap 'echo "chromatograph.sh: failed at line $LINENO" >&2' ERR
cli=$(realpath "$1")
sim=$(dirname "$cli")/../tools/zelmora-sim
[[ -x $sim ]] || { echo "zelmora-sim is not built" >&2; exit 1; }
work=$(mktemp -d)
pids=()
cleanup() {
    for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
    rm -rf "$work"
}
trap cleanup EXIT
export ZELMORA_HOME="$work/home"
cd "$work"

# Runs a command that must end with exit code $1; any other stops the
# script, saying so on the script's own stderr (fd 9).
exec 9>&2
exits() {
    local want=$1 got=0
    shift
    "$@" || got=$?
    ((got == want)) && return 0
    echo "chromatograph.sh: line ${BASH_LINENO[0]}: exit $got, not $want: $*" >&9
    return 1
}

# Starts the simulator; its pseudo-terminal goes to $tty.
start_sim() {
    rm -f sim.out
    "$sim" kalder --cold --speed 50 "$@" >sim.out 2>/dev/null &
    pids+=($!)
    for _ in $(seq 50); do
        [[ -s sim.out ]] && break
        sleep 0.1
    done
    tty=$(head -1 sim.out)
}

# The zones heat slowly enough (a few seconds) to be seen heating.
start_sim --heat-rate 0.02
"$cli" devices add --type 1 --path "$tty" >/dev/null
"$cli" chromatograph --device 1 ready --time-scale 50 --timeout 60 --json >ready.json 2>ready.err
grep -q 'Состояние 1: Подготовка к анализу' ready.err
grep -q 'Состояние 5: Прибор готов к записи' ready.err
grep -q 'Задержка перед готовностью' ready.err
# The cold instrument's own set points are kept: its zones must heat first.
grep -q 'Температуры вне нормы' ready.err
/usr/bin/python3 - ready.json <<'PY'
import json, sys
s = json.load(open(sys.argv[1]))
assert s["state"] == 5 and s["ready"] and s["lamps"] == 2, s
assert s["stopReason"] is None, s
PY
kill "${pids[0]}"

# An overheat of zone 2 that stays: the error stop with its reason. (Reading
# the fault words takes the parameter exchange a few seconds.)
start_sim --heat-rate 0.1 --err-byte 01 --err-word 96:04
"$cli" devices remove 1 >/dev/null
"$cli" devices add --type 1 --path "$tty" >/dev/null
"$cli" chromatograph --device 1 alarms --json --timeout 6 --time-scale 50 >alarms.json 2>/dev/null
/usr/bin/python3 - alarms.json <<'PY'
import json, sys
a = json.load(open(sys.argv[1]))
assert a["stopReason"]["code"] == 50, a
assert a["stopReason"]["text"].startswith("Перегрев зоны 2"), a
PY
"$cli" chromatograph --device 1 state --timeout 6 --time-scale 50 >state.out 2>/dev/null
grep -q '^19 Ошибка в приборе' state.out
grep -q 'Перегрев зоны 2' state.out
"$cli" chromatograph --device 1 alarms --timeout 6 --time-scale 50 >alarms.out 2>/dev/null
grep -q 'Останов прибора произошёл по причине:' alarms.out
kill "${pids[1]}"

# A service engineer's tools against the warm instrument (no --cold).
rm -f sim.out
"$sim" kalder --speed 20 >sim.out 2>/dev/null &
pids+=($!)
for _ in $(seq 50); do
    [[ -s sim.out ]] && break
    sleep 0.1
done
tty=$(head -1 sim.out)
"$cli" devices remove 1 >/dev/null
"$cli" devices add --type 1 --path "$tty" >/dev/null
c() { "$cli" chromatograph --device 1 --time-scale 20 "$@"; }
c modules --json >modules.json 2>/dev/null
/usr/bin/python3 - modules.json <<'PY'
import json, sys
m = json.load(open(sys.argv[1]))
assert m["composition"] == "ИМТ1 ДТП1 ГН12 Крн12", m
cu = m["modules"][0]
assert cu["address"] == 124 and cu["serial"] == "c0ffee", cu
assert [x["short"] for x in m["modules"][1:]] == ["ИМТ1", "ДТП1", "ГН12", "Крн12"], m
assert all(x["answers"] for x in m["modules"]), m
PY
c modules >modules.out 2>/dev/null
grep -q '^124 *БУ' modules.out
c status --json >status.json 2>/dev/null
/usr/bin/python3 - status.json <<'PY'
import json, sys
s = json.load(open(sys.argv[1]))
z = {x["zone"]: x for x in s["zones"]}
assert abs(z[1]["measured"] - 150) < 2 and z[1]["set"] == 150, z[1]
assert s["mains"] == 220 and s["stopReason"] is None, s
assert [g["channel"] for g in s["gases"]] == [0, 1], s["gases"]
PY
c get 124 33 >get.out 2>/dev/null
grep -q '^124/33 = 43160000  БУ:   Температура зоны-1    150.00' get.out
c get 0x7c 0x21 --json >get.json 2>/dev/null
grep -q '"float": 150' get.json
c set 124 200 3 >set.out 2>/dev/null
grep -q 'Номер методики  3  Записан ОК' set.out
c get 124 200 | grep -q '= 00000003'
c set 124 33 155.5 >/dev/null 2>&1
c get 124 33 | grep -q '155.50'
# A measurement cannot be written; a module that is not there answers nothing.
exits 1 c set 124 170 1 >/dev/null 2>set.err
grep -q 'только для чтения' set.err
exits 1 c get 99 5 --timeout 5 >/dev/null 2>get.err
exits 2 c get 124 >/dev/null 2>&1
exits 2 c set 124 33 abc >/dev/null 2>&1
# Every module here has its serial number: none is given another.
exits 1 c serial 4 >serial.out 2>serial.err
grep -q 'уже есть серийный номер 012345' serial.err
exits 2 c serial >/dev/null 2>&1
c pnp --json >pnp.json 2>pnp.err
grep -q 'Опрос устройств' pnp.err
/usr/bin/python3 - pnp.json <<'PY'
import json, sys
p = json.load(open(sys.argv[1]))
assert sorted(x["serial"] for x in p["modules"]) == ["012345", "023456", "034567", "045678"], p
PY
# One cut short by its time-out says so, not that the user stopped it.
exits 1 c pnp --timeout 0.5 >/dev/null 2>pnpt.err
grep -q 'время ожидания истекло' pnpt.err

# A series of three headless on the cold chromatograph: the first analysis
# starts at the instrument's start button (pressed on its panel once it is
# ready), the other two as soon as it is ready again.
kill "${pids[2]}"
rm -f sim.out panel
mkfifo panel
"$sim" kalder --cold --speed 50 --heat-rate 0.1 <panel >sim.out 2>/dev/null &
pids+=($!)
exec 3>panel
for _ in $(seq 50); do
    [[ -s sim.out ]] && break
    sleep 0.1
done
tty=$(head -1 sim.out)
"$cli" devices remove 1 >/dev/null
"$cli" devices add --type 1 --path "$tty" >/dev/null
"$cli" demo >/dev/null 2>&1
"$cli" record --device 1 --channel 1 --method Демо --series 3 --wait-start --minutes 0.1 \
    --time-scale 50 --no-db >series.txt 2>series.err &
rec=$!
pids+=($rec)
for _ in $(seq 120); do
    grep -q 'Начало записи: анализ 1 из 3' series.err && break
    echo "button 1" >&3
    sleep 0.5
done
wait "$rec" || { cat series.err; exit 1; }
exec 3>&-
(($(wc -l <series.txt) == 3)) || { cat series.err; exit 1; }
grep -q 'Начало записи: анализ 3 из 3' series.err
n=0
while read -r f; do
    n=$((n + 1))
    "$cli" info "$f" --json >info.json
    /usr/bin/python3 - info.json "$n" <<'PY'
import json, sys
info = json.load(open(sys.argv[1]))
assert info["passport"]["numberInSeries"] == int(sys.argv[2]), info["passport"]
PY
done <series.txt

# Wrong use is a usage error.
exits 2 "$cli" chromatograph ready >/dev/null 2>&1
exits 2 "$cli" chromatograph --device 1 warm >/dev/null 2>&1
echo ok
