#!/usr/bin/env bash
# Cross-builds the tools for 64-bit Windows on Debian with mingw-w64 and leaves
# them in build-windows/. Installs what it needs first (as root, or through sudo).
# libmodbus and qtbase are built from Debian's source packages once per machine
# and kept in /var/cache/tmconsole-windows (or ~/.cache/tmconsole-windows); Qt's
# first build takes an hour or more and runs niced in the background.
#   ./windows.sh   tmctl.exe in build-windows/tmconsole-1.0/, its installer
#                  (tmconsole-1.0-setup.exe) and the portable zip of the folder;
#                  starts Qt's build, or says how far it is
set -euo pipefail
# A failed build inside $(...) must stop the script, not ship the last tmctl.exe.
shopt -s inherit_errexit
cd "$(dirname "$0")"
source scripts/deps.sh
source scripts/windows.sh
tm_install_missing "${TM_WINDOWS_PACKAGES[@]}"

start=$SECONDS
tm_windows_qtbase_start
tmctl=$(tm_windows_build_tmctl)/src/cli/tmctl.exe
stage=build-windows/tmconsole-1.0
rm -rf "$stage"
mkdir -p "$stage"
"$TM_WINDOWS_HOST-strip" -o "$stage/tmctl.exe" "$tmctl"
for artefact in "$stage/tmctl.exe" $(tm_windows_pack "$PWD/$stage" 1.0); do
    echo "${artefact#"$PWD/"}: $(stat -c %s "$artefact") bytes"
done
tm_windows_qtbase_progress
echo "windows.sh: $((SECONDS - start)) s"
