#!/usr/bin/env bash
# Installs what is missing, builds, and starts the console. With no serial
# hardware to talk to, a virtual module is attached on a pseudo-terminal and
# mapped as a port of the console's list. The demo keeps its settings under
# the build folder, so the user's own (~/.config/tmconsole) are never written;
# the system's serial adapters are listed beside the virtual module all the same.
set -euo pipefail
cd "$(dirname "$0")"
source scripts/deps.sh
tm_install_missing

tm_build build -- tmconsole module-sim

# The virtual module stands on COM9, through the port map's [Ports] section of
# the demo's settings (an INI file named .conf); an entry from an earlier run
# names the same link.
link="${XDG_RUNTIME_DIR:-/tmp}/tmconsole-virtual-module"
demo_config="$PWD/build/demo-config"
conf="$demo_config/tmconsole/tmconsole.conf"
sim_pid=""
out=""
cleanup() {
    if [ -n "$sim_pid" ]; then
        kill "$sim_pid" 2>/dev/null || true
        wait "$sim_pid" 2>/dev/null || true
    fi
    if [ -n "$out" ]; then
        rm -f "$out"
    fi
}
trap cleanup EXIT

map_virtual_port() {
    mkdir -p "$(dirname "$conf")"
    touch "$conf"
    grep -qxF "COM9=$link" "$conf" && return 0
    awk -v entry="COM9=$link" '
        /^\[/ { if (inports && !done) { print entry; done = 1 } inports = ($0 == "[Ports]") }
        inports && /^COM9=/ { next }
        { print }
        END { if (!done) { if (!inports) print "\n[Ports]"; print entry } }
    ' "$conf" >"$conf.tmp" && mv "$conf.tmp" "$conf"
}

# On a first run the rate list would start at 300 baud; the module listens at
# 9600 (position 5 of the list). A rate the user chose before is kept.
preset_module_rate() {
    grep -q '^Baudrate=' "$conf" && return 0
    awk '
        /^\[/ { if (inconfig && !done) { print "Baudrate=5"; done = 1 } inconfig = ($0 == "[Config]") }
        { print }
        END { if (!done) { if (!inconfig) print "\n[Config]"; print "Baudrate=5" } }
    ' "$conf" >"$conf.tmp" && mv "$conf.tmp" "$conf"
}

sim=build/tools/module-sim/tmconsole-module-sim
if [ -x "$sim" ]; then
    out=$(mktemp)
    "$sim" --link "$link" >"$out" &
    sim_pid=$!
    for _ in $(seq 50); do
        grep -q '^ready' "$out" && break
        sleep 0.1
    done
    if grep -q '^ready' "$out"; then
        map_virtual_port
        preset_module_rate
        echo "Virtual module on COM9 ($link), station 1, 9600 baud, 8N1: choose COM9, press 打开, then a 读取 button."
    else
        echo "The virtual module did not start; only real ports are listed." >&2
    fi
fi

if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
    echo "No display: starting the console under Xvfb." >&2
    exec_cmd=(xvfb-run -a build/src/app/tmconsole)
else
    exec_cmd=(build/src/app/tmconsole)
fi
# The console reads its settings under XDG_CONFIG_HOME.
exec_cmd=(env XDG_CONFIG_HOME="$demo_config" "${exec_cmd[@]}")
"${exec_cmd[@]}"
