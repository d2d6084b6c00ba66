#!/usr/bin/env bash
# A private PostgreSQL server for the tests, in a folder of its own: made with
# initdb, listening only on a Unix socket in that folder (no TCP port, so no
# other program on the machine can reach it and no port can clash), trusted
# local connections, no fsync (its data are thrown away). PostgreSQL refuses
# to run as root; under root the server runs as the system user
# "zelmora-pgtest", made here when missing.
#
#   pg_test_server.sh start DIR   make DIR (empty or missing), start the server,
#                                 print its connection ("host=DIR port=... user=...")
#   pg_test_server.sh stop DIR    stop it (immediately; its data are not needed)
#   pg_test_server.sh run CMD...  start one in a new temporary folder, run CMD
#                                 with ZELMORA_TEST_PG set to its connection,
#                                 stop it and remove the folder afterwards,
#                                 also when CMD fails or is interrupted
set -euo pipefail

port=54329
user=zelmora

bindir() {
    local d
    for d in $(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V -r); do
        [[ -x $d/initdb && -x $d/pg_ctl ]] && { echo "$d"; return 0; }
    done
    command -v initdb >/dev/null 2>&1 && { dirname "$(command -v initdb)"; return 0; }
    echo "pg_test_server: PostgreSQL is not installed (Debian package postgresql, see scripts/setup.sh)" >&2
    return 1
}

# Runs a command as the server's owner.
as_owner() {
    if [[ $(id -u) -eq 0 ]]; then
        runuser -u zelmora-pgtest -- "$@"
    else
        "$@"
    fi
}

start() {
    local dir=$1 bin
    bin=$(bindir)
    mkdir -p "$dir"
    dir=$(cd "$dir" && pwd)
    if [[ $(id -u) -eq 0 ]]; then
        if ! id zelmora-pgtest >/dev/null 2>&1; then
            useradd --system --no-create-home --home-dir /nonexistent --shell /usr/sbin/nologin \
                zelmora-pgtest
        fi
        chown zelmora-pgtest "$dir"
    fi
    chmod 700 "$dir"
    as_owner "$bin/initdb" -D "$dir/data" --username="$user" --auth=trust --encoding=UTF8 \
        --locale=C.UTF-8 --no-sync >"$dir/initdb.log" 2>&1 || {
        cat "$dir/initdb.log" >&2
        return 1
    }
    as_owner "$bin/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w -t 60 \
        -o "-k $dir -p $port -c listen_addresses='' -c fsync=off -c synchronous_commit=off -c full_page_writes=off -c max_connections=200" \
        start >/dev/null || {
        cat "$dir/server.log" >&2
        return 1
    }
    echo "host=$dir port=$port user=$user dbname=postgres"
}

stop() {
    local dir=$1 bin
    bin=$(bindir)
    [[ -f $dir/data/postmaster.pid ]] || return 0
    as_owner "$bin/pg_ctl" -D "$dir/data" -m immediate -w -t 60 stop >/dev/null 2>&1 || true
}

case ${1:-} in
    start)
        [[ $# -eq 2 ]] || { echo "usage: $0 start DIR" >&2; exit 2; }
        start "$2"
        ;;
    stop)
        [[ $# -eq 2 ]] || { echo "usage: $0 stop DIR" >&2; exit 2; }
        stop "$2"
        ;;
    run)
        shift
        [[ $# -ge 1 ]] || { echo "usage: $0 run CMD..." >&2; exit 2; }
        dir=$(mktemp -d /tmp/zelmora-pg.XXXXXX)
        # The server's owner (another user under root) must pass through it.
        chmod 711 "$dir"
        cleanup() {
            stop "$dir"
            rm -rf "$dir"
        }
        trap cleanup EXIT
        trap 'exit 130' INT TERM
        ZELMORA_TEST_PG=$(start "$dir/server")
        export ZELMORA_TEST_PG
        echo "pg_test_server: private PostgreSQL server at $dir/server" >&2
        status=0
        "$@" || status=$?
        exit $status
        ;;
    *)
        echo "usage: $0 start DIR | stop DIR | run CMD..." >&2
        exit 2
        ;;
esac
