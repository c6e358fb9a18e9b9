#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 The tmconsole developers
# SPDX-License-Identifier: GPL-3.0-or-later
# The bash completion of tmctl and tmctl-serve, driven as bash drives it
# (COMP_WORDS, COMP_CWORD, then COMPREPLY read back) against the tmctl of the
# build, whose port map names a virtual module's pseudo-terminal COM7; and every
# command and option that the programs' --help gives is one the completion offers.
#   completion-test.sh COMPLETION TMCTL TMCTL-SERVE MODULE-SIM
set -uo pipefail
completion=$1 tmctl=$2 tmctl_serve=$3 module_sim=$4

work=$(mktemp -d)
sim_pid=""
cleanup() {
    if [ -n "$sim_pid" ]; then
        kill "$sim_pid" 2>/dev/null
        wait "$sim_pid" 2>/dev/null
    fi
    rm -rf "$work"
}
trap cleanup EXIT

"$module_sim" --link "$work/ttyMODULE" >"$work/sim.out" 2>&1 &
sim_pid=$!
for _ in $(seq 100); do
    grep -q '^ready' "$work/sim.out" && break
    sleep 0.05
done
grep -q '^ready' "$work/sim.out" || {
    cat "$work/sim.out" >&2
    exit 1
}
mkdir -p "$work/config/tmconsole" "$work/files/saved" "$work/files/more"
printf '[Ports]\nCOM7=%s\n' "$work/ttyMODULE" >"$work/config/tmconsole/tmconsole.conf"
touch "$work/files/dump.json" "$work/files/serve.toml"
export XDG_CONFIG_HOME=$work/config

# shellcheck source=/dev/null
source "$completion"

failures=0
fail() {
    echo "FAILED: $*" >&2
    failures=$((failures + 1))
}

# complete WORD...: what the program's completion offers for the last word (""
# for a Tab after a space), one a line, sorted. The first word names the program
# as typed; the build's program stands in for it.
complete_words() {
    local function
    COMP_WORDS=("$@")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    case $1 in
    tmctl)
        function=_tmctl
        COMP_WORDS[0]=$tmctl
        ;;
    tmctl-serve)
        function=_tmctl_serve
        COMP_WORDS[0]=$tmctl_serve
        ;;
    esac
    COMPREPLY=()
    "$function"
    printf '%s\n' "${COMPREPLY[@]}" | sed '/^$/d' | sort
}

# expect "WORD..." WANTED...: exactly those are offered.
expect() {
    local words
    read -ra words <<<"$1"
    [[ $1 == *" " ]] && words+=("")
    shift
    local got wanted
    got=$(complete_words "${words[@]}")
    wanted=$(printf '%s\n' "$@" | sed '/^$/d' | sort)
    [ "$got" = "$wanted" ] || fail "'${words[*]}': offered [${got//$'\n'/ }], wanted [${wanted//$'\n'/ }]"
}

# offers "WORD..." WANTED...: those are among what is offered.
offers() {
    local words
    read -ra words <<<"$1"
    [[ $1 == *" " ]] && words+=("")
    shift
    local got each
    got=$(complete_words "${words[@]}")
    for each in "$@"; do
        grep -qxF -- "$each" <<<"$got" || fail "'${words[*]}': [${got//$'\n'/ }] lacks $each"
    done
}

link=$work/ttyMODULE
cd "$work/files" || exit 1

# Commands, and the words that follow them.
expect "tmctl re" read restart restore
expect "tmctl --baud 9600 --json re" read restart restore
expect "tmctl -v read " temps offsets address line id all
expect "tmctl set o" offset offsets
expect "tmctl help wa" watch
expect "tmctl read temps " ""
expect "tmctl dump " ""

# Ports: whatever `tmctl ports` lists, by COMn name and by device; the word
# may follow '=', which bash's COMP_WORDBREAKS makes a word of its own.
offers "tmctl read --port " COM7 "$link"
expect "tmctl read --port COM7" COM7
expect "tmctl --port $work/tty" "$link"
offers "tmctl --port = " COM7 "$link"
expect "tmctl --port = COM7 re" read restart restore
expect "tmctl --timeout 500 re" read restart restore
# A program typed as ~/... is run where the shell would find it.
# shellcheck disable=SC2088 # the tilde as the shell leaves it in COMP_WORDS
typed=$(
    HOME=$(dirname "$tmctl")
    COMP_WORDS=("~/$(basename "$tmctl")" read --port "")
    COMP_CWORD=3
    _tmctl
    printf '%s\n' "${COMPREPLY[@]}"
)
grep -qxF COM7 <<<"$typed" || fail "'~/tmctl read --port ': offered [${typed//$'\n'/ }], no COM7"

# Values with a list, values without one.
expect "tmctl set line --to-parity " none odd even
expect "tmctl --stop " 1 2
offers "tmctl --baud " 9600 115200
expect "tmctl --baud 4" 4800
expect "tmctl --address " ""
expect "tmctl scan --from " ""

# Files where a file is asked, folders where a folder is.
expect "tmctl apply d" dump.json
expect "tmctl watch --output s" saved serve.toml
expect "tmctl backup " more saved
expect "tmctl restore s" saved
expect "tmctl serve --config s" saved serve.toml
expect "tmctl-serve --config = s" saved serve.toml

# tmctl serve completes as tmctl-serve does.
expect "tmctl serve --c" --check --config
expect "tmctl-serve --o" --once
expect "tmctl-serve --listen " ""

# Options a command does not take are not offered.
expect "tmctl read --ports" ""
expect "tmctl find --ports" --ports

# Every command of tmctl's help, and every option of each command's help and of
# tmctl-serve's, is offered.
commands=$("$tmctl" --help | sed -n '/^Commands:/,/^$/p' | sed -n 's/^  \([a-z]\+\).*/\1/p' | sort -u)
[ -n "$commands" ] || fail "no commands found in tmctl --help"
for command in $commands; do
    offers "tmctl $command" "$command"
    # help's own help is the whole tool's; serve's is tmctl-serve's, below.
    [ "$command" = serve ] || [ "$command" = help ] && continue
    for option in $("$tmctl" "$command" --help | grep -o -- '--[a-z][a-z-]*' | sort -u); do
        offers "tmctl $command $option" "$option"
    done
done
for option in $("$tmctl_serve" --help | grep -o -- '--[a-z][a-z-]*' | sort -u); do
    offers "tmctl-serve $option" "$option"
    offers "tmctl serve $option" "$option"
done

# Ports are listed, never opened: the module heard no frame.
[ "$(grep -vc '^ready' "$work/sim.out")" -eq 0 ] ||
    fail "the virtual module heard something: $(cat "$work/sim.out")"

[ "$failures" -eq 0 ] && echo "completion: every case as wanted"
exit $((failures > 0))
