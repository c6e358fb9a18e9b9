#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 The tmconsole developers
# SPDX-License-Identifier: GPL-3.0-or-later
# tmctl.exe's read of the four temperatures under Wine beside the native tmctl's, run
# for run on one virtual module (9600 baud): the median wall time of each, from the
# start of the process to its end. The Windows figure is Wine's on this machine, with
# Wine's server kept running, not a Windows machine's. Run by bench.sh.
#   scripts/windows-bench.sh BUILD   BUILD: the Linux build with tmctl and the module
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath "$1")
source scripts/deps.sh
source scripts/windows.sh
tm_install_missing "${TM_WINDOWS_TEST_PACKAGES[@]}"
exe=$(tm_windows_build_tmctl)/src/cli/tmctl.exe
cmake --build "$build" -j2 --target tmctl tmconsole-module-sim >&2

work=$(mktemp -d)
module=
stop() {
    WINEPREFIX=$work/prefix wineserver -k 2>/dev/null || true
    [ -n "$module" ] && kill "$module" 2>/dev/null
    rm -rf "$work"
}
trap stop EXIT
"$build/tools/module-sim/tmconsole-module-sim" --link "$work/COM1" >"$work/module.log" 2>&1 &
module=$!
for _ in $(seq 50); do
    grep -q '^ready ' "$work/module.log" && break
    sleep 0.1
done
export WINEPREFIX=$work/prefix WINEDLLOVERRIDES="mscoree,mshtml=" WINEDEBUG=-all
wine wineboot -i >"$work/wine.log" 2>&1
wine reg add 'HKEY_LOCAL_MACHINE\Software\Wine\Ports' /v COM1 /t REG_SZ \
    /d "$(realpath "$work/COM1")" /f >>"$work/wine.log" 2>&1
# Ports are mapped as the server starts; one kept up spares each run two seconds.
wineserver -k
wineserver -w
wineserver -p
wine "$exe" ports >>"$work/wine.log" 2>&1

# Milliseconds that a command takes, or nothing when it fails.
millis() {
    local start=$EPOCHREALTIME
    "$@" >/dev/null 2>>"$work/wine.log" || return 1
    echo "$EPOCHREALTIME $start" | awk '{printf "%.1f\n", ($1 - $2) * 1000}'
}
median() {
    sort -n | awk '{a[NR] = $1} END {print (NR % 2) ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2}'
}
read=(--baud 9600 --timeout 1000 read temps)
: >"$work/native" && : >"$work/wine"
for _ in $(seq 20); do
    millis "$build/src/cli/tmctl" --port "$work/COM1" "${read[@]}" >>"$work/native" &&
        millis wine "$exe" --port COM1 "${read[@]}" >>"$work/wine" || {
        echo "a read failed: $(tail -3 "$work/wine.log")" >&2
        exit 1
    }
done
echo "tmctl_exe_read_wine: $(median <"$work/wine") ms (Wine's figure, not a Windows" \
    "machine's; native tmctl on the same line: $(median <"$work/native") ms)"
