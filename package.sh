#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 The tmconsole developers
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the Debian package with CPack and checks it: lintian finds no error,
# the desktop entry and the AppStream file validate clean, and the package's
# programs start from an extracted tree (tmctl --version, tmctl read and
# tmctl serve --once against the virtual module, the console's window under
# Xvfb, whose class the desktop entry's StartupWMClass names), and the
# service's unit verifies with its exposure figure printed.
#   ./package.sh                  builds the programs alone in build-package/
#   ./package.sh --build-dir DIR  packages a build folder that exists (test.sh's)
set -euo pipefail
cd "$(dirname "$0")"
source scripts/deps.sh
tm_install_missing

dir=build-package
options=(-DBUILD_TESTING=OFF -DTM_BENCH=OFF)
if [ "${1:-}" = "--build-dir" ]; then
    dir=${2:?--build-dir needs a folder}
    options=()
fi

tm_build "$dir" "${options[@]}"
rm -rf "$dir/package"
(cd "$dir" && cpack -G DEB >/dev/null)
debs=("$dir"/package/*.deb)
deb=${debs[0]}
echo "Package: $deb"

work=$(mktemp -d)
sim_pid=""
cleanup() {
    if [ -n "$sim_pid" ]; then
        kill "$sim_pid" 2>/dev/null || true
        wait "$sim_pid" 2>/dev/null || true
    fi
    rm -rf "$work"
}
trap cleanup EXIT

failures=0
check() {
    local name=$1
    shift
    if "$@"; then
        echo "ok: $name"
    else
        echo "FAILED: $name" >&2
        failures=$((failures + 1))
    fi
}

# lintian's tags, every one shown; only an error fails.
run_lintian() {
    local out
    out=$(lintian --fail-on error "$deb" 2>&1) && local status=0 || local status=$?
    [ -n "$out" ] && echo "$out"
    echo "lintian: $(grep -c '^E:' <<<"$out") errors, $(grep -c '^W:' <<<"$out") warnings"
    return $status
}

# Silent when clean; anything printed is a finding.
validate_desktop_entries() {
    local entry out ok=0
    for entry in "$work"/root/usr/share/applications/*.desktop; do
        out=$(desktop-file-validate "$entry" 2>&1) || ok=1
        [ -z "$out" ] || { echo "$out"; ok=1; }
    done
    return $ok
}

validate_metainfo() {
    appstreamcli validate --no-net --strict "$work"/root/usr/share/metainfo/*.metainfo.xml
}

# Each theme icon is as large as its folder says: width and height are the
# big-endian words at bytes 16 and 20 of a PNG.
icons_have_their_sizes() {
    local icon size found=0
    for icon in "$work"/root/usr/share/icons/hicolor/*/apps/*.png; do
        size=$(basename "$(dirname "$(dirname "$icon")")")
        local width height
        width=$(od -An -tu1 -j16 -N4 "$icon" | awk '{ print $1*16777216 + $2*65536 + $3*256 + $4 }')
        height=$(od -An -tu1 -j20 -N4 "$icon" | awk '{ print $1*16777216 + $2*65536 + $3*256 + $4 }')
        if [ "${width}x${height}" != "$size" ]; then
            echo "$icon is ${width}x${height}" >&2
            return 1
        fi
        found=$((found + 1))
    done
    [ "$found" -gt 0 ]
}

start_module() {
    "$bin/tmconsole-module-sim" --link "$work/module" >"$work/module.out" 2>&1 &
    sim_pid=$!
    for _ in $(seq 50); do
        grep -q '^ready' "$work/module.out" && return 0
        sleep 0.1
    done
    cat "$work/module.out" >&2
    return 1
}

tmctl_version() {
    "$bin/tmctl" --version
}

tmctl_reads_the_module() {
    "$bin/tmctl" --port "$work/module" read temps
}

# tmctl hands `serve` to tmctl-serve beside it, which polls the virtual module once.
tmctl_serve_once() {
    printf '[[line]]\nname = "bench"\nport = "%s"\n[[line.station]]\naddress = 1\n' \
        "$work/module" >"$work/serve.toml"
    "$bin/tmctl" serve --once --config "$work/serve.toml" 2>/dev/null |
        grep -q '^tmconsole_temperature_celsius{line="bench",address="1",channel="1"} '
}

# The unit as systemd reads it, with the program's path moved into the unpacked
# tree and the manual pages looked up there.
verify_service_unit() {
    sed "s|/usr/bin/tmctl-serve|$bin/tmctl-serve|" \
        "$work/root/lib/systemd/system/tmctl-serve.service" >"$work/tmctl-serve.service"
    MANPATH="$work/root/usr/share/man" systemd-analyze verify "$work/tmctl-serve.service"
}

# The figure of systemd's own review of the unit's hardening (goal: 2.0 or lower).
service_exposure() {
    local figure
    figure=$(systemd-analyze security --offline=yes "$work/tmctl-serve.service" 2>/dev/null |
        sed -n 's/.*Overall exposure level for [^:]*: \([0-9.]*\).*/\1/p')
    echo "tmctl-serve.service exposure: ${figure:-unknown}"
    [ -n "$figure" ] && awk -v f="$figure" 'BEGIN { exit !(f <= 2.0) }'
}

conffile_listed() {
    dpkg-deb -I "$deb" conffiles | grep -qx /etc/tmctl/serve.toml.example
}

# The console under Xvfb with a settings folder of its own that maps the
# virtual module as COM1: its main window must be shown within thirty seconds
# (the splash comes first; the machine may be busy with a build).
console_shows_its_window() {
    mkdir -p "$work/config/tmconsole"
    printf '[Ports]\nCOM1=%s\n' "$work/module" >"$work/config/tmconsole/tmconsole.conf"
    env -u QT_QPA_PLATFORM -u WAYLAND_DISPLAY XDG_CONFIG_HOME="$work/config" \
        xvfb-run -a -s "-screen 0 1024x768x24" bash -c '
            "$1" >"$2/console.log" 2>&1 &
            console=$!
            shown=1
            for _ in $(seq 300); do
                window=$(xdotool search --onlyvisible --name "^调试软件$" 2>/dev/null | head -1)
                if [ -n "$window" ]; then
                    xprop -id "$window" WM_CLASS >"$2/wm_class"
                    shown=0
                    break
                fi
                kill -0 "$console" 2>/dev/null || break
                sleep 0.1
            done
            kill "$console" 2>/dev/null
            wait "$console" 2>/dev/null
            [ "$shown" -eq 0 ] || cat "$2/console.log" >&2
            exit "$shown"
        ' console "$bin/tmconsole" "$work"
}

# The desktop entry names the class that the window carries, so that a dock
# groups the running window with its launcher.
window_class_in_desktop_entry() {
    local class wanted
    class=$(sed -n 's/^WM_CLASS(STRING) = ".*", "\(.*\)"$/\1/p' "$work/wm_class" 2>/dev/null)
    wanted=$(sed -n 's/^StartupWMClass=//p' "$work"/root/usr/share/applications/*.desktop)
    if [ -z "$class" ] || [ "$class" != "$wanted" ]; then
        echo "window class '$class', desktop entry's StartupWMClass '$wanted'" >&2
        return 1
    fi
}

check "lintian without errors" run_lintian
dpkg-deb -x "$deb" "$work/root"
bin="$work/root/usr/bin"
check "desktop-file-validate" validate_desktop_entries
check "appstreamcli validate" validate_metainfo
check "hicolor icons of their sizes" icons_have_their_sizes
check "tmctl --version" tmctl_version
check "virtual module starts" start_module
check "tmctl read against the virtual module" tmctl_reads_the_module
check "tmctl serve --once against the virtual module" tmctl_serve_once
check "systemd-analyze verify tmctl-serve.service" verify_service_unit
check "tmctl-serve.service exposure 2.0 or lower" service_exposure
check "/etc/tmctl/serve.toml.example a conffile" conffile_listed
check "console window under Xvfb" console_shows_its_window
check "StartupWMClass is the window's class" window_class_in_desktop_entry

if [ "$failures" -ne 0 ]; then
    echo "Package check: $failures failed." >&2
    exit 1
fi
echo "Package check passed: $deb (install with: sudo apt install ./$deb)"
