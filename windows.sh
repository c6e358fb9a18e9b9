#!/usr/bin/env bash
# Cross-builds the tools for 64-bit Windows on Debian with mingw-w64 and leaves
# them in build-windows/. Installs what it needs first (as root, or through sudo).
# libmodbus and qtbase are built from Debian's source packages once per machine
# and kept in /var/cache/tmconsole-windows (or ~/.cache/tmconsole-windows); Qt's
# first build takes an hour or more and runs niced in the background.
#   ./windows.sh          tmctl.exe; starts Qt's build, or says how far it is
set -euo pipefail
cd "$(dirname "$0")"
source scripts/deps.sh
source scripts/windows.sh
tm_install_missing "${TM_WINDOWS_PACKAGES[@]}"

start=$SECONDS
tm_windows_qtbase_start
tmctl=$(tm_windows_build_tmctl)
mkdir -p build-windows
"$TM_WINDOWS_HOST-strip" -o build-windows/tmctl.exe "$tmctl"
echo "build-windows/tmctl.exe: $(stat -c %s build-windows/tmctl.exe) bytes"
tm_windows_qtbase_progress
echo "windows.sh: $((SECONDS - start)) s"
