#!/usr/bin/env bash
# The analyses database on a PostgreSQL server from the command line: a
# location that looks like a connection but cannot be used is refused and
# never becomes a folder; on the test run's private server (ZELMORA_TEST_PG,
# see scripts/pg_test_server.sh) db init makes the tables with their roles,
# db copy moves a workstation's file onto the server and back with the same
# analyses, refusing a target that holds analyses unless --merge, and
# status names the engine in use.
set -euo pipefail
source "$(dirname "$0")/lib/home.bash"

# Connections that cannot be used: a clear message, exit 2, no folder made.
cd "$home"
expect_rc 2 "$cli" db find --db "postgresql://lab:secret@db.lab/analyses"
grep -q "пароль" "$home/err.txt"
! grep -q "secret" "$home/err.txt"
expect_rc 2 "$cli" db find --db "mysql://db.lab/analyses"
grep -q "PostgreSQL" "$home/err.txt"
expect_rc 2 "$cli" db copy --from "$home/нет.db" --to "postgresql://db.lab/x?nosuchoption=1"
[[ ! -e "$home/postgresql:" && ! -e "$home/mysql:" ]]

if [[ -z ${ZELMORA_TEST_PG:-} ]]; then
    if [[ ${ZELMORA_TEST_PG_REQUIRED:-} == 1 ]]; then
        echo "ZELMORA_TEST_PG_REQUIRED=1 but no test server" >&2
        exit 1
    fi
    echo "no test server (scripts/pg_test_server.sh run ...): the server's part is skipped" >&2
    exit 0
fi

# A database of its own on the test server, dropped with its roles at the end.
name=zcli_$$_$RANDOM
admin() { psql "$ZELMORA_TEST_PG" -v ON_ERROR_STOP=1 -qAt -c "$1" >/dev/null; }
cleanup() {
    admin "DROP DATABASE IF EXISTS $name WITH (FORCE)" || true
    for r in owner operator catalogue; do admin "DROP ROLE IF EXISTS ${name}_$r" || true; done
    rm -rf "$home"
}
trap cleanup EXIT
admin "CREATE DATABASE $name"
server="$ZELMORA_TEST_PG dbname=$name"

# A workstation's file with two analyses.
expect_rc 0 "$cli" demo --folder "$home/a"
expect_rc 0 "$cli" demo --folder "$home/b"
expect_rc 0 "$cli" db init --db "$home/lab.db"
expect_rc 0 "$cli" db save --db "$home/lab.db" "$home/a/demo.stg"
expect_rc 0 "$cli" db save --db "$home/lab.db" "$home/b/demo.stg"
printf 'админ-пароль-1\n' | expect_rc 0 "$cli" user add admin --level 5 --password-stdin --db "$home/lab.db"
expect_rc 0 "$cli" audit verify --json --db "$home/lab.db"
cp "$home/out.txt" "$home/file-chain.json"

expect_rc 0 "$cli" db init "$server"
grep -q "${name}_operator" "$home/out.txt"
expect_rc 0 "$cli" db copy --from "$home/lab.db" --to "$server" --json
grep -q "Analyses" "$home/err.txt"  # progress
/usr/bin/python3 - "$home/out.txt" <<'PY'
import json, sys
d = json.load(open(sys.argv[1]))
t = {x["table"]: x for x in d["tables"]}
assert t["Analyses"]["source"] == 2 and t["Analyses"]["copied"] == 2, t
assert t["Results"]["copied"] == t["Results"]["source"] > 0, t
assert t["AuditTrail"]["copied"] == t["AuditTrail"]["source"] > 0, t
assert t["Accounts"]["copied"] == 1, t
PY
# The file's trail and its accounts on the server: the chain holds there with
# the file's own newest entry and hash, and the copy is its next entry.
expect_rc 0 "$cli" audit verify --json --db "$server"
python3 - "$home/file-chain.json" "$home/out.txt" <<'PY'
import json, sys
file, server = (json.load(open(p)) for p in sys.argv[1:])
assert server["ok"] and server["entries"] == file["entries"] + 1, (file, server)
PY
expect_rc 0 "$cli" audit show --json --db "$server"
python3 - "$home/file-chain.json" "$home/out.txt" <<'PY'
import json, sys
file = json.load(open(sys.argv[1]))
entries = {e["entry"]: e for e in json.load(open(sys.argv[2]))}
assert entries[file["headKey"]]["hash"] == file["headHash"], entries[file["headKey"]]
copy = entries[file["headKey"] + 1]
assert copy["object"] == "База данных" and file["headHash"] in copy["new"], copy
PY
printf 'админ-пароль-1\nпароль-петровой\n' |
    expect_rc 0 "$cli" user add petrova --level 2 --as admin --password-stdin --db "$server"
# Copied once: again is refused, and changes nothing; --merge finds them there.
expect_rc 1 "$cli" db copy --from "$home/lab.db" --to "$server"
grep -q -- "--merge" "$home/err.txt"
expect_rc 0 "$cli" db copy --from "$home/lab.db" --to "$server" --merge --json
python3 -c 'import json,sys; t={x["table"]: x for x in json.load(open(sys.argv[1]))["tables"]}; assert t["Analyses"]["copied"] == 0 and t["Analyses"]["matched"] == 2, t' "$home/out.txt"

# The same analyses found on the server as in the file, and back into a new file.
expect_rc 0 "$cli" db find --db "$home/lab.db" --from 1970-01-01 --json
cp "$home/out.txt" "$home/file-find.json"
expect_rc 0 "$cli" db find --db "$server" --from 1970-01-01 --json
cmp "$home/file-find.json" "$home/out.txt"
expect_rc 0 "$cli" db copy --from "$server" --to "$home/back.db"
expect_rc 0 "$cli" audit verify --db "$home/back.db"
expect_rc 0 "$cli" db find --db "$home/back.db" --from 1970-01-01 --json
cmp "$home/file-find.json" "$home/out.txt"
expect_rc 0 "$cli" db check --db "$server"

# A database of the previous schema (no audit trail yet) is refused with the
# way to bring it up to date, which db upgrade does once.
psql "$server" -v ON_ERROR_STOP=1 -qAt -c "DROP TABLE AuditTrail, AuditTrailTurn, Accounts, LabSettings; UPDATE SchemaVersion SET Version = 3" >/dev/null
expect_rc 1 "$cli" db find --db "$server" --from 1970-01-01
grep -q "zelmora-cli db upgrade" "$home/err.txt"
expect_rc 0 "$cli" db upgrade --db "$server"
grep -q "переведена со схемы версии 3 на схему версии 4" "$home/out.txt"
expect_rc 0 "$cli" db upgrade --db "$server"
grep -q "уже имеет схему версии 4" "$home/out.txt"
expect_rc 0 "$cli" db find --db "$server" --from 1970-01-01 --json
cmp "$home/file-find.json" "$home/out.txt"
expect_rc 0 "$cli" audit verify --db "$server"

# status names the engine of the database in use (here the default file).
expect_rc 0 "$cli" status --json
python3 - "$home/out.txt" <<'PY'
import json, sys
d = json.load(open(sys.argv[1]))
assert d["databaseEngine"] == "SQLite", d
PY
