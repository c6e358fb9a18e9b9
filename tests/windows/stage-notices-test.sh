#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 The tmconsole developers
# SPDX-License-Identifier: GPL-3.0-or-later
# Stages the Windows folder as windows.sh does (with the console when its cross
# build is there beside tmctl's) into a scratch folder and checks its notices;
# then shows that the check finds a licence taken away and a DLL that no part
# names.
#   stage-notices-test.sh SOURCE-DIR VERSION TMCTL-BUILD
set -euo pipefail
source_dir=$1 version=$2 tmctl_build=$3
cd "$source_dir"
source scripts/windows.sh

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
console_build=$(dirname "$tmctl_build")/console
if [ -f "$console_build/tmconsole.exe" ] && tm_windows_qtbase_ready; then
    echo "with the console of $console_build"
else
    console_build=""
fi
stage=$work/tmconsole-$version
tm_windows_stage "$stage" "$version" "$tmctl_build" "$console_build"
tests/windows/notices-check.sh "$stage"

cp -r "$stage" "$work/faulty"
rm "$work/faulty/licences/LGPL-2.1.txt"
touch "$work/faulty/zlib1.dll"
if out=$(tests/windows/notices-check.sh "$work/faulty" 2>&1); then
    echo "the check passed a folder without LGPL-2.1.txt and with zlib1.dll" >&2
    exit 1
fi
for finding in "licences/LGPL-2.1.txt is missing" "zlib1.dll: no licence is known"; do
    grep -qF "$finding" <<<"$out" || {
        echo "the check did not say: $finding" >&2
        echo "$out" >&2
        exit 1
    }
done
