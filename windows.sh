#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 The tmconsole developers
# SPDX-License-Identifier: GPL-3.0-or-later
# Cross-builds the tools for 64-bit Windows on Debian with mingw-w64 and leaves
# them in build-windows/. Installs what it needs first (as root, or through sudo).
# libmodbus and qtbase are built from Debian's source packages once per machine
# and kept in /var/cache/tmconsole-windows (or ~/.cache/tmconsole-windows); Qt's
# first build takes an hour or more and runs niced in the background.
#   ./windows.sh          tmctl.exe and, once Qt is built, tmconsole.exe in
#                         build-windows/tmconsole-1.0/ with the licences they
#                         owe (THIRD-PARTY.txt, licences/), their installer
#                         (tmconsole-1.0-setup.exe), the portable zip of the
#                         folder and the source archive that goes with them;
#                         starts Qt's build, or says how far it is
#   ./windows.sh --test   then the console under Wine and Xvfb on the virtual
#                         module through COM1: opens the port, clicks 读取所有
#                         and leaves a screenshot in build-windows/
set -euo pipefail
# A failed build inside $(...) must stop the script, not ship the last tmctl.exe.
shopt -s inherit_errexit
cd "$(dirname "$0")"
test=0
case "${1:-}" in
--test) test=1 ;;
"") ;;
*)
    echo "usage: $0 [--test]" >&2
    exit 2
    ;;
esac
source scripts/deps.sh
source scripts/windows.sh
tm_install_missing "${TM_WINDOWS_PACKAGES[@]}"

start=$SECONDS
tm_windows_qtbase_start
tmctl_build=$(tm_windows_build_tmctl)
stage=build-windows/tmconsole-1.0
console_build=""
if tm_windows_qtbase_ready; then
    console_build=$(tm_windows_build_console)
else
    echo "windows.sh: tmconsole.exe is left out until Qt for Windows is built:" \
        "$(tm_windows_qtbase_progress)"
fi
tm_windows_stage "$PWD/$stage" 1.0 "$tmctl_build" "$console_build"
tests/windows/notices-check.sh "$PWD/$stage"
for artefact in "$stage/tmctl.exe" "$stage/tmconsole.exe" $(tm_windows_pack "$PWD/$stage" 1.0); do
    [ -f "$artefact" ] && echo "${artefact#"$PWD/"}: $(stat -c %s "$artefact") bytes"
done
tm_windows_qtbase_progress
echo "windows.sh: $((SECONDS - start)) s"
if [ "$test" = 1 ]; then
    tm_windows_qtbase_ready || {
        echo "windows.sh --test: the console needs Qt for Windows, which is not built yet" >&2
        exit 1
    }
    scripts/windows-console-test.sh "$stage" build-windows/console-under-wine.png
fi
