#!/usr/bin/env bash
# The bash completion of zelmora-cli offers the program's commands, a
# command's options (read from its --help), the subcommands of db, and
# chromatogram files for a chromatogram command.
#   completion_test.sh COMPLETION_FILE ZELMORA_CLI
set -uo pipefail
completion=$(realpath "$1")
cli=$(realpath "$2")
source /usr/share/bash-completion/bash_completion
source "$completion"
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
cd "$dir"
touch проба.stg метод.mtd заметки.txt
# zelmora-cli is found on the PATH by the completion, as when installed.
mkdir bin
ln -s "$cli" bin/zelmora-cli
PATH=$dir/bin:$PATH
failed=0

# Completes the line "$@" (the last word is the one being typed) and checks
# that the offers include, or leave out, the given words.
offers() {
    local expect=$1 words=$2
    shift 2
    COMP_WORDS=($words)
    [[ $words == *" " ]] && COMP_WORDS+=("")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMP_LINE=$words
    COMP_POINT=${#COMP_LINE}
    COMPREPLY=()
    _zelmora_cli zelmora-cli "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
    local w
    for w in "$@"; do
        local found=0
        printf '%s\n' "${COMPREPLY[@]}" | grep -qx -- "$w" && found=1
        if [[ $expect == yes && $found == 0 ]] || [[ $expect == no && $found == 1 ]]; then
            echo "\"$words\": expected $expect \"$w\", got: ${COMPREPLY[*]}" >&2
            failed=1
        fi
    done
}

offers yes "zelmora-cli " demo mark process record db status
offers yes "zelmora-cli ma" mark
offers no "zelmora-cli ma" demo
offers yes "zelmora-cli mark --" --auto --save --method --json --help
offers no "zelmora-cli mark --" --seconds
offers yes "zelmora-cli record --d" --device
offers yes "zelmora-cli db " init find show save compact check report
offers yes "zelmora-cli info " проба.stg
offers no "zelmora-cli info " заметки.txt
offers yes "zelmora-cli process проба.stg --method " метод.mtd
offers yes "zelmora-cli calibrate " метод.mtd проба.stg
offers yes "zelmora-cli --" --help --version
exit $failed
