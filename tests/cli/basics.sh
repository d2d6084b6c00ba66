#!/usr/bin/env bash
# What every user of the command-line tool meets first: help, version, exit
# codes, clear failures on files that cannot be read, methods made and shown,
# marking printed as JSON, and a damaged settings file that is reported
# instead of being replaced silently.
set -euo pipefail
source "$(dirname "$0")/lib/home.bash"

expect_rc 0 "$cli" --help
grep -q "Команды:" "$home/out.txt"
expect_rc 0 "$cli" --version
grep -q "^zelmora-cli Версия [0-9]" "$home/out.txt"
expect_rc 2 "$cli"
expect_rc 2 "$cli" нет-такой-команды
grep -q "неизвестная команда" "$home/err.txt"
for command in info mark method process db devices; do
    expect_rc 0 "$cli" "$command" --help
    grep -q "Использование" "$home/out.txt"
done
# Every command's help, however it is asked for, ends its last line.
commands=$("$cli" --help | sed -n '/^Команды:/,/^$/p' | awk 'NF > 1 {print $1}')
[[ -n $commands ]]
for command in $commands; do
    for asked in "$command --help" "help $command" "$command -h --нет"; do
        # shellcheck disable=SC2086
        expect_rc 0 "$cli" $asked
        [[ $(tail -c 1 "$home/out.txt" | od -An -tx1) == *0a* ]] || {
            echo "help of $asked ends without a line feed" >&2
            exit 1
        }
    done
done

# Files that cannot be read: a clear message and exit 1; no arguments: 2.
expect_rc 2 "$cli" info
expect_rc 1 "$cli" info "$home/нет.stg"
test -s "$home/err.txt"
printf 'не хроматограмма' >"$home/мусор.stg"
expect_rc 1 "$cli" info "$home/мусор.stg"
test -s "$home/err.txt"
test "$(cat "$home/мусор.stg")" = "не хроматограмма"
expect_rc 1 "$cli" mark "$home/мусор.stg" --save
test "$(cat "$home/мусор.stg")" = "не хроматограмма"

# A default method: written once, not replaced without --force, shown whole.
expect_rc 0 "$cli" method new Проба
test -s "$home/Methods/Проба.mtd"
expect_rc 1 "$cli" method new Проба
expect_rc 0 "$cli" method new Проба --force
expect_rc 1 "$cli" method new ../вне
test ! -e "$home/вне.mtd"
expect_rc 0 "$cli" method show "$home/Methods/Проба.mtd" --json
/usr/bin/python3 - "$home/out.txt" <<'PY'
import json, sys
d = json.load(open(sys.argv[1]))
for key in ("info", "capture", "filter", "marking", "calculation", "report"):
    assert key in d, key
PY
printf 'не метод' >"$home/Methods/Плохой.mtd"
expect_rc 1 "$cli" method show "$home/Methods/Плохой.mtd"

# Marking the demo chromatogram prints its peaks; without --save the file
# stays as it was.
"$cli" demo >/dev/null 2>&1
demo="$home/Chromatograms/Демо/demo.stg"
sum_before=$(md5sum <"$demo")
expect_rc 0 "$cli" mark "$demo" --json
/usr/bin/python3 - "$home/out.txt" <<'PY'
import json, sys
d = json.load(open(sys.argv[1]))
assert len(d["peaks"]) == 5, d["peaks"]
assert all(p["area"] > 0 and p["startTime"] < p["apexTime"] < p["endTime"] for p in d["peaks"])
PY
test "$(md5sum <"$demo")" = "$sum_before"

# Marking parameters given by hand replace the method's: a minimum height
# above the smaller peaks leaves only the taller ones, the JSON names the
# parameters the peaks were marked with, and a value out of range is a
# usage error that marks nothing.
expect_rc 0 "$cli" mark "$demo" --json --min-height 1e6
/usr/bin/python3 - "$home/out.txt" <<'PY'
import json, sys
d = json.load(open(sys.argv[1]))
assert d["peaks"] == [], d["peaks"]
assert d["parameters"]["MinHeight"] == 1e6, d["parameters"]
PY
expect_rc 0 "$cli" mark "$demo" --json
highest=$(/usr/bin/python3 -c 'import json,sys; p=json.load(open(sys.argv[1]))["peaks"]; print(sorted(x["height"] for x in p)[-2])' "$home/out.txt")
expect_rc 0 "$cli" mark "$demo" --json --min-height "$highest" --auto
/usr/bin/python3 - "$home/out.txt" "$highest" <<'PY'
import json, sys
d = json.load(open(sys.argv[1]))
h = float(sys.argv[2])
assert 1 <= len(d["peaks"]) <= 2 and all(p["height"] >= h for p in d["peaks"]), d["peaks"]
# The proposal is shown as proposed; the marking used the value given.
assert d["proposal"]["MinHeight"] < h <= d["parameters"]["MinHeight"] * 1.000001, d
assert d["parameters"]["Width"] == d["proposal"]["Width"], d
PY
for bad in "--width 0" "--min-height -1" "--common-baseline x" "--max-width 1e39" "--start 241"; do
    # shellcheck disable=SC2086
    expect_rc 2 "$cli" mark "$demo" $bad --save
    grep -q -e "${bad%% *}:" "$home/err.txt"
done
test "$(md5sum <"$demo")" = "$sum_before"

# Tables line up on the terminal with Cyrillic titles: columns are counted
# in letters, not bytes (a Cyrillic letter is two bytes of UTF-8).
expect_rc 0 "$cli" devices add --type 1 --port 3
expect_rc 0 "$cli" devices list
"$cli" mark "$demo" 2>/dev/null >"$home/table.txt"
/usr/bin/python3 - "$home/table.txt" "$home/out.txt" <<'PY'
import sys
mark = open(sys.argv[1], encoding="utf-8").read().splitlines()
head = next(i for i, l in enumerate(mark) if "Флаги" in l)
# Right-aligned columns: the title line and every row are equally long.
assert len(mark[head]) == len(mark[head + 1]) == len(mark[head + 2]), mark[head:head + 3]
devices = open(sys.argv[2], encoding="utf-8").read().splitlines()
assert devices[0].index("Порт") == devices[1].index("COM3"), devices
assert devices[0].index("Каналы") == devices[1].index("12345678"), devices
PY

# Synthetic peaks of different heights have different areas, and the
# summary says so.
expect_rc 0 "$cli" synth "$home/разные.stg" --samples 2000 --peak 0.5:10 --peak 1.2:30
grep -q "площади от" "$home/out.txt"
expect_rc 0 "$cli" synth "$home/равные.stg" --samples 2000 --peaks 3
grep -q "площадь каждого" "$home/out.txt"

# A damaged settings file: put aside, the defaults taken, and said so on
# stderr and in the work log.
printf '\x00\x01 мусор [[[' >"$home/user.reg"
expect_rc 0 "$cli" status
grep -q "повреждён" "$home/err.txt"
ls "$home"/user.reg.damaged-* >/dev/null
iconv -f CP1251 -t UTF-8 "$home/Zelmora.log" | grep -q "? Файл настроек"
