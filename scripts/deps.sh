#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 The tmconsole developers
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs the Debian packages that building, running and testing need, when
# any is missing. Sourced by run.sh, test.sh and bench.sh.
TM_PACKAGES=(
    cmake ninja-build g++ pkg-config binutils
    qt6-base-dev qt6-serialport-dev libqcustomplot-dev libqt6opengl6-dev libgl-dev
    libgtest-dev libgmock-dev
    fonts-wqy-zenhei
    clang libclang-rt-14-dev
    mbpoll libmodbus-dev nlohmann-json3-dev libcli11-dev
    libtoml11-dev libmicrohttpd-dev libcrypt-dev prometheus
    libmosquitto-dev mosquitto mosquitto-clients openssl curl python3-pymodbus python3-serial python3-serial-asyncio qt6-translations-l10n
    xvfb xauth x11-utils
    reuse dpkg-dev file lintian desktop-file-utils appstream help2man groff-base man-db xdotool systemd
)

tm_install_missing() {
    local missing=()
    local pkg
    for pkg in "${TM_PACKAGES[@]}" "$@"; do
        if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed"; then
            missing+=("$pkg")
        fi
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    echo "Installing: ${missing[*]}"
    local sudo=()
    if [ "$(id -u)" -ne 0 ]; then
        if command -v sudo >/dev/null 2>&1; then
            sudo=(sudo)
        else
            echo "Missing packages (${missing[*]}) and no root or sudo to install them." >&2
            return 1
        fi
    fi
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -q
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
}

# tm_build DIR [CMAKE-OPTION...] [-- TARGET...]
tm_build() {
    local dir=$1
    shift
    local options=() targets=()
    while [ $# -gt 0 ] && [ "$1" != "--" ]; do
        options+=("$1")
        shift
    done
    [ "${1:-}" = "--" ] && shift
    targets=("$@")
    cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${options[@]}" >/dev/null
    if [ ${#targets[@]} -gt 0 ]; then
        cmake --build "$dir" -j2 --target "${targets[@]}"
    else
        cmake --build "$dir" -j2
    fi
}
