#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 The tmconsole developers
# SPDX-License-Identifier: GPL-3.0-or-later
# The console for Windows under Wine and Xvfb, on the Linux virtual module: Wine's
# COM1 leads (through Wine's registry of ports) to the module's pseudo-terminal;
# the console's serial library passes its test program there, then the console
# opens COM1 at station 1, 读取所有 is clicked, and a screenshot of the screen is
# left for a person to look at. Run by `./windows.sh --test`, not by CI:
# it needs Qt for Windows, built once per machine.
#   scripts/windows-console-test.sh STAGE SCREENSHOT
set -euo pipefail
cd "$(dirname "$0")/.."
stage=$(realpath "$1")
shot=$(realpath -m "$2")
source scripts/deps.sh
tm_build build -- tmconsole-module-sim >/dev/null

work=$(mktemp -d)
pids=()
stop() {
    WINEPREFIX=$work/prefix wineserver -k 2>/dev/null || true
    local pid
    for pid in "${pids[@]}"; do
        kill "$pid" 2>/dev/null || true
    done
    rm -rf "$work"
}
trap stop EXIT

# Station 1 at 9600 8N1, as the module starts.
build/tools/module-sim/tmconsole-module-sim --link "$work/COM1" >"$work/module.log" 2>&1 &
pids+=($!)
for _ in $(seq 50); do
    grep -q '^ready ' "$work/module.log" && break
    sleep 0.1
done
grep -q '^ready ' "$work/module.log" || {
    echo "the virtual module did not start: $(cat "$work/module.log")" >&2
    exit 1
}

display=:$((90 + RANDOM % 100))
Xvfb "$display" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
pids+=($!)
export DISPLAY=$display
export WINEPREFIX=$work/prefix WINEDLLOVERRIDES="mscoree,mshtml=" WINEDEBUG=-all
wine wineboot -i >"$work/wine.log" 2>&1
wine reg add 'HKEY_LOCAL_MACHINE\Software\Wine\Ports' /v COM1 /t REG_SZ \
    /d "$(realpath "$work/COM1")" /f >>"$work/wine.log" 2>&1
# The panel's rate 9600 (the list's sixth) and COM1, as a user who had used the
# module before would have them in the console's settings (the registry on Windows).
wine reg add 'HKEY_CURRENT_USER\Software\tmconsole\tmconsole\Config' /v Baudrate /t REG_SZ \
    /d 5 /f >>"$work/wine.log" 2>&1
wine reg add 'HKEY_CURRENT_USER\Software\tmconsole\tmconsole\Config' /v ComPort /t REG_SZ \
    /d COM1 /f >>"$work/wine.log" 2>&1
# Wine maps its ports when its server starts.
wineserver -k
wineserver -w
# The console's serial library and port list first, with the folder's DLLs.
WINEPATH=$(winepath -w "$stage") TM_MODULE_PORT=1 \
    wine build-windows/console/system_serial_tests.exe >"$work/tests.log" 2>&1 || {
    cat "$work/tests.log" >&2
    exit 1
}
grep -E '^\[  (PASSED|FAILED) ' "$work/tests.log"
wine "$stage/tmconsole.exe" >>"$work/wine.log" 2>&1 &
pids+=($!)
disown

window=
for _ in $(seq 120); do
    window=$(xdotool search --name '^调试软件$' 2>/dev/null | head -1) && [ -n "$window" ] && break
    sleep 0.5
done
[ -n "$window" ] || {
    echo "the console's window did not appear; Wine said: $(tail -5 "$work/wine.log")" >&2
    exit 1
}
sleep 2
eval "$(xdotool getwindowgeometry --shell "$window")"
# Places in the main window, from its top left corner (the window's layout is
# fixed): the station address, 打开 and the temperatures' 读取所有.
click() {
    xdotool mousemove $((X + $1)) $((Y + $2)) click "${3:-1}"
    sleep 0.5
}
click 318 105 && xdotool key ctrl+a type 1
click 130 107
sleep 1
click 122 300
sleep 3
import -window root "$shot"
echo "windows-console-test: screenshot in ${shot#"$PWD/"}"
