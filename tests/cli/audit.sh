#!/usr/bin/env bash
# The audit trail and the accounts from the command line: saves and account
# changes are in audit show; audit verify passes a sound trail and, after an
# entry is changed, deleted or swapped with the sqlite3 shell, exits 1 naming
# that entry; the first account must be an administrator's, later ones are
# kept by a logged-in administrator, and no password is stored or printed.
set -euo pipefail
source "$(dirname "$0")/lib/home.bash"
db="$home/lab.db"

expect_rc 0 "$cli" demo --folder "$home/a"
expect_rc 0 "$cli" db init --db "$db"
expect_rc 0 "$cli" db save --db "$db" "$home/a/demo.stg"
expect_rc 0 "$cli" audit verify --db "$db"
grep -q "Журнал изменений цел" "$home/out.txt"

# Accounts: the first is an administrator's; then only an administrator adds.
printf 'пароль-петровой\n' | expect_rc 1 "$cli" user add petrova --level 2 --password-stdin --db "$db"
grep -q "администратора" "$home/err.txt"
printf 'админ-пароль-1\n' | expect_rc 0 "$cli" user add admin --level 5 --password-stdin --db "$db"
printf 'пароль-петровой\n' | expect_rc 2 "$cli" user add petrova --level 2 --password-stdin --db "$db"
printf 'неверный\nпароль-петровой\n' |
    expect_rc 1 "$cli" user add petrova --level 2 --as admin --password-stdin --db "$db"
printf 'админ-пароль-1\nпароль-петровой\n' |
    expect_rc 0 "$cli" user add petrova --level 2 --full-name "Петрова А." --as admin --password-stdin --db "$db"
expect_rc 0 "$cli" user list --json --db "$db"
python3 - "$home/out.txt" <<'PY'
import json, sys
accounts = {a["name"]: a for a in json.load(open(sys.argv[1]))}
assert accounts["petrova"]["accessLevel"] == 2 and accounts["admin"]["accessLevel"] == 5, accounts
PY
! grep -q "пароль-петровой\|админ-пароль" "$db"
! grep -rq "пароль-петровой\|админ-пароль" "$home" --include=*.log --include=*.reg

# The laboratory's rules: shown to anyone, changed by the administrator only.
expect_rc 0 "$cli" user policy --json --db "$db"
grep -q '"loginByName": false' "$home/out.txt"
printf 'пароль-петровой\n' |
    expect_rc 1 "$cli" user policy --login-by-name on --as petrova --password-stdin --db "$db"
printf 'админ-пароль-1\n' |
    expect_rc 0 "$cli" user policy --login-by-name on --ask-reason on --as admin --password-stdin --db "$db"
expect_rc 0 "$cli" user policy --db "$db"
grep -q "Вход по именам пользователей: включено" "$home/out.txt"

expect_rc 0 "$cli" audit show --json --db "$db"
python3 - "$home/out.txt" <<'PY'
import json, sys
entries = json.load(open(sys.argv[1]))
objects = [e["object"] for e in entries]
assert "Анализ" in objects and "Результат" in objects and "Учётная запись" in objects, objects
created = [e for e in entries if e["object"] == "Учётная запись" and e["action"] == "Создание"]
assert [e["key"] for e in created] == ["admin", "petrova"], created
assert created[1]["person"] == "admin", created[1]
assert all(e["time"].endswith("Z") for e in entries)
rules = [e for e in entries if e["object"] == "Правило лаборатории"]
assert len(rules) == 2 and rules[0]["new"] == "включено" and rules[0]["person"] == "admin", rules
PY
expect_rc 0 "$cli" audit show --analysis 1 --db "$db"
grep -q "Создание Анализ 1" "$home/out.txt"
expect_rc 2 "$cli" audit show --since вчера --db "$db"

# Changed, deleted, swapped outside the program: named, exit 1.
tamper() {  # tamper SQL EXPECTED-ENTRY
    cp "$db" "$home/t.db"
    sqlite3 -bail "$home/t.db" "DROP TRIGGER AuditTrailNoUpdate; DROP TRIGGER AuditTrailNoDelete; $1"
    expect_rc 1 "$cli" audit verify --db "$home/t.db"
    grep -q "в записи $2:" "$home/out.txt"
    expect_rc 1 "$cli" audit verify --json --db "$home/t.db"
    python3 -c "import json,sys; r=json.load(open(sys.argv[1])); assert not r['ok'] and r['broken']==$2, r" "$home/out.txt"
}
tamper "UPDATE AuditTrail SET NewValue = '0.1' WHERE KeyEntry = 3" 3
tamper "DELETE FROM AuditTrail WHERE KeyEntry = 2" 2
tamper "UPDATE AuditTrail SET KeyEntry = -1 WHERE KeyEntry = 2; UPDATE AuditTrail SET KeyEntry = 2 WHERE KeyEntry = 3; UPDATE AuditTrail SET KeyEntry = 3 WHERE KeyEntry = -1" 2
# The program itself cannot change the trail.
! sqlite3 "$db" "UPDATE AuditTrail SET Person = 'x'" 2>/dev/null
expect_rc 0 "$cli" audit verify --db "$db"

# Signatures: the password again and one of the meanings; a change of what
# was signed, made afterwards with the sqlite3 shell, shows the signature as
# not valid (exit 1).
printf 'неверный\n' |
    expect_rc 1 "$cli" sign add --analysis 1 --as petrova --meaning Проверил --password-stdin --db "$db"
printf 'пароль-петровой\n' |
    expect_rc 2 "$cli" sign add --analysis 1 --as petrova --password-stdin --db "$db"
printf 'пароль-петровой\n' |
    expect_rc 1 "$cli" sign add --analysis 1 --as petrova --meaning Одобрил --password-stdin --db "$db"
printf 'пароль-петровой\n' |
    expect_rc 0 "$cli" sign add --analysis 1 --as petrova --meaning Проверил --password-stdin --db "$db"
grep -q "^Проверил: Петрова А. (petrova), .* UTC$" "$home/out.txt"
printf 'пароль-петровой\n' |
    expect_rc 0 "$cli" sign add --chromatogram "$home/a/demo.stg" --as petrova --meaning Выполнил --password-stdin --db "$db"
# The chromatogram's report shows the signature (a build with the desktop
# program's Qt makes the PDF).
if "$cli" report "$home/a/demo.stg" --out "$home/signed.pdf" --db "$db" >/dev/null 2>&1 &&
    command -v pdftotext >/dev/null; then
    pdftotext "$home/signed.pdf" "$home/signed.txt"
    grep -q "Выполнил: Петрова А. (petrova), .* UTC (хроматограмма)" "$home/signed.txt"
    grep -q "Проверил: Петрова А. (petrova), .* UTC (анализ 1)" "$home/signed.txt"
fi
expect_rc 0 "$cli" sign check --analysis 1 --json --db "$db"
python3 - "$home/out.txt" <<'PY'
import json, sys
s = json.load(open(sys.argv[1]))
assert len(s) == 1 and s[0]["valid"] and s[0]["meaning"] == "Проверил" and s[0]["person"] == "petrova", s
assert len(s[0]["contentHash"]) == 64, s
PY
expect_rc 0 "$cli" audit verify --db "$db"
sqlite3 -bail "$db" "UPDATE Results SET Value = Value + 1 WHERE rowid = (SELECT min(rowid) FROM Results WHERE Analys = 1)"
expect_rc 1 "$cli" sign check --analysis 1 --db "$db"
grep -q "ПОДПИСЬ НЕДЕЙСТВИТЕЛЬНА: анализ изменён после подписи" "$home/out.txt"
expect_rc 0 "$cli" sign check --chromatogram "$home/a/demo.stg" --db "$db"
printf 'x' >>"$home/a/demo.stg"
expect_rc 1 "$cli" sign check --chromatogram "$home/a/demo.stg" --json --db "$db"
grep -q '"valid": false' "$home/out.txt"
expect_rc 2 "$cli" sign check --db "$db"

# The audit report: the chosen entries as CSV (and PDF where the build has
# the desktop program's Qt), headed by the verdict on the whole chain.
expect_rc 2 "$cli" audit report --db "$db"
expect_rc 0 "$cli" audit report --analysis 1 --out "$home/trail.csv" --db "$db"
python3 - "$home/trail.csv" <<'PY'
import csv, sys
rows = list(csv.reader(open(sys.argv[1], encoding="utf-8-sig")))
header = next(r for r in rows if "Время (UTC)" in r)
action = header.index("Действие")
actions = [r[action] for r in rows[rows.index(header) + 1:] if len(r) > action]
assert "Создание" in actions and "Подпись" in actions, actions
PY
if "$cli" audit report --out "$home/trail.pdf" --db "$db" >/dev/null 2>&1 &&
    command -v pdftotext >/dev/null; then
    pdftotext "$home/trail.pdf" "$home/trail.txt"
    grep -q "Журнал изменений цел" "$home/trail.txt"
fi
