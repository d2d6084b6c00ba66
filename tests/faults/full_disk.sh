#!/bin/bash
# Every kind of save on a full disk: a small tmpfs filled up where the machine
# lets us mount one (as root, or as root of a user namespace), else the
# file-size limit standing in for it. Each save fails with its reason in
# Russian, the old content stays as it was, no temporary file is left, and
# once there is room again everything works.
set -euo pipefail
cli=$(realpath "$1")
work=$(mktemp -d)
disk=$work/disk
mkdir -p "$disk"
mode=limit
# ZELMORA_FULL_DISK=limit tries the stand-in even where a mount would work.
if [[ ${ZELMORA_FULL_DISK:-} == limit ]]; then
    :
elif [[ ${ZELMORA_FULL_DISK_NS:-} == 1 ]] && mount -t tmpfs -o size=2m zelmora-full "$disk"; then
    mode=tmpfs
elif [[ -z ${ZELMORA_FULL_DISK_NS:-} ]] &&
    mount -t tmpfs -o size=2m zelmora-full "$disk" 2>/dev/null; then
    mode=tmpfs
elif [[ -z ${ZELMORA_FULL_DISK_NS:-} ]] && unshare -rm true 2>/dev/null; then
    rm -rf "$work"
    ZELMORA_FULL_DISK_NS=1 exec unshare -rm bash "$0" "$1"
fi
cleanup() {
    [[ $mode == tmpfs ]] && umount "$disk" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT
echo "full disk by: $mode"
export ZELMORA_HOME="$disk/home"
mkdir -p "$ZELMORA_HOME"
cd "$work"

if [[ $mode == tmpfs ]]; then
    reason='нет места'
    full() { "$@"; }
else
    reason='предельный размер файла'
    full() { (ulimit -f 0 && exec "$@"); }
fi

# Before: a method, a database with one analysis, chromatograms, an export,
# the device list.
"$cli" method new Газ >/dev/null
"$cli" db init >/dev/null
c=$disk/chrom
mkdir -p "$c"
"$cli" synth "$c/a.stg" --samples 2000 --peaks 3 --method Газ >/dev/null
"$cli" synth "$c/b.stg" --samples 2000 --peaks 4 --analysis-time 1700000100 >/dev/null
"$cli" db save "$c/a.stg" >/dev/null
"$cli" export "$c/a.stg" --text "$c/a.txt" >/dev/null
"$cli" devices add --type "Демо АЦП" >/dev/null
snapshot() {
    for f in "$c/a.stg" "$c/b.stg" "$c/a.txt" "$ZELMORA_HOME/Methods/Газ.mtd" \
        "$ZELMORA_HOME/user.reg"; do
        cmp -s "$f" "$work/keep/$(basename "$f")" || { echo "changed: $f" >&2; return 1; }
    done
}
mkdir -p "$work/keep"
cp "$c/a.stg" "$c/b.stg" "$c/a.txt" "$ZELMORA_HOME/Methods/Газ.mtd" "$ZELMORA_HOME/user.reg" \
    "$work/keep/"
rows_before=$("$cli" db find --json | /usr/bin/python3 -c 'import json,sys; print(len(json.load(sys.stdin)["analyses"]))')

if [[ $mode == tmpfs ]]; then
    dd if=/dev/zero of="$disk/filler" bs=4k 2>/dev/null || true
fi

# fails CMD...: the command fails, saying why. Its output goes through a pipe,
# which the file-size limit does not touch.
fails() {
    local rc
    (
        rc=0
        full "$@" 2>&1 || rc=$?
        echo "exit $rc"
    ) | cat >"$work/err.txt"
    rc=$(tail -n 1 "$work/err.txt" | cut -d' ' -f2)
    if [[ $rc -eq 0 ]] || ! grep -q "$reason" "$work/err.txt"; then
        echo "expected a failure saying \"$reason\": $*" >&2
        cat "$work/err.txt" >&2
        exit 1
    fi
    [[ -n ${ZELMORA_SHOW:-} ]] && cat "$work/err.txt"
    if grep -qi 'error\|failed\|disk is full\|no space' "$work/err.txt"; then
        echo "English left in the message of: $*" >&2
        cat "$work/err.txt" >&2
        exit 1
    fi
}

fails "$cli" synth "$c/a.stg" --samples 400000 --peaks 5        # a chromatogram over an old one
fails "$cli" db save "$c/b.stg"                                  # results into the database
fails "$cli" method new Газ --force                              # a method over an old one
fails "$cli" export "$c/a.stg" --text "$c/a.txt"                 # the text export over an old one
fails "$cli" devices add --type "Демо АЦП"                       # the settings
snapshot

# Nothing half-written is left, and nothing is committed half way.
if find "$disk" -name '*zelmora-tmp' | grep -q .; then
    echo "temporary files left:" >&2
    find "$disk" -name '*zelmora-tmp' >&2
    exit 1
fi
rm -f "$disk/filler"
"$cli" db check >/dev/null
# The database took the analysis or not; the file names none it does not hold.
key=$("$cli" info "$c/b.stg" --json | /usr/bin/python3 -c 'import json,sys; print(json.load(sys.stdin)["passport"]["databaseKey"])')
[[ $key == 0 ]] || { echo "b.stg claims analysis $key after a failed save" >&2; exit 1; }

# With room again every save works, and b.stg has one analysis.
"$cli" db save "$c/b.stg" >/dev/null
rows_after=$("$cli" db find --json | /usr/bin/python3 -c 'import json,sys; print(len(json.load(sys.stdin)["analyses"]))')
((rows_after == rows_before + 1)) || { echo "analyses: $rows_before -> $rows_after" >&2; exit 1; }
key=$("$cli" info "$c/b.stg" --json | /usr/bin/python3 -c 'import json,sys; print(json.load(sys.stdin)["passport"]["databaseKey"])')
"$cli" db show "$key" --json | grep -q '"fileName": "'"$c/b.stg"'"' ||
    { echo "b.stg names analysis $key, which is not its own" >&2; exit 1; }
"$cli" synth "$c/a.stg" --samples 4000 --peaks 5 >/dev/null
"$cli" method new Газ --force >/dev/null
