#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 The tmconsole developers
# SPDX-License-Identifier: GPL-3.0-or-later
# Every program's --version is "NAME VERSION" and then the same licence lines, and
# every manual page's COPYRIGHT section says those lines (help2man's pages take
# them from --version, tmctl's hand-written one must keep up).
#   version-notice.sh VERSION NAME=PROGRAM... -- PAGE...   (a page may be gzipped)
set -euo pipefail
version=$1
shift
failures=0
fail() {
    echo "FAILED: $*" >&2
    failures=$((failures + 1))
}

notice=""
while [ "$1" != "--" ]; do
    name=${1%%=*} program=${1#*=}
    shift
    out=$("$program" --version)
    first=$(head -1 <<<"$out")
    [ "$first" = "$name $version" ] || fail "$name --version begins '$first'"
    rest=$(tail -n +2 <<<"$out")
    grep -q '^Copyright (C) [0-9]* ' <<<"$rest" || fail "$name --version has no Copyright line"
    grep -q '^License GPL-3.0-or-later ' <<<"$rest" || fail "$name --version has no License line"
    if [ -z "$notice" ]; then
        notice=$rest
    elif [ "$rest" != "$notice" ]; then
        fail "$name --version's licence lines differ from the first program's"
    fi
done
shift

# The section's text as roff gives it, one line per source line.
copyright_section() {
    local text
    case "$1" in
    *.gz) text=$(gzip -dc "$1") ;;
    *) text=$(cat "$1") ;;
    esac
    sed -n '/^\.SH COPYRIGHT$/,/^\.SH /p' <<<"$text" | sed '1d;$d;/^\.br$/d' |
        sed 's/\\-/-/g;s/\\(co/(C)/g'
}

for page in "$@"; do
    [ "$(copyright_section "$page")" = "$notice" ] ||
        fail "$page's COPYRIGHT section is not --version's licence lines:
$(copyright_section "$page")"
done

[ "$failures" -eq 0 ] && echo "--version and ${#} pages agree"
exit $((failures > 0))
