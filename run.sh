#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 The tmconsole developers
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs what is missing, builds, and starts the console on a virtual module
# of its own (tmconsole --demo): the module stands on a pseudo-terminal mapped as
# a port beside the system's serial adapters, stops when the console closes, and
# the user's settings (~/.config/tmconsole) are never written.
set -euo pipefail
cd "$(dirname "$0")"
source scripts/deps.sh
tm_install_missing

tm_build build -- tmconsole module-sim

# --demo looks for the virtual module beside the console, then on PATH.
export PATH="$PWD/build/tools/module-sim:$PATH"
console=(build/src/app/tmconsole --demo)
if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
    echo "No display: starting the console under Xvfb." >&2
    console=(xvfb-run -a "${console[@]}")
fi
exec "${console[@]}"
