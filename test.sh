#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 The tmconsole developers
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs what is missing, builds, and runs every test with CTest: first the
# release build, then the same suite built with AddressSanitizer and
# UndefinedBehaviorSanitizer (clang), which also runs the fuzz targets. The
# release build is also packaged and the package checked (package.sh).
#   ./test.sh            both
#   ./test.sh --quick    the release build only
#   ./test.sh --sanitize the sanitizer build only
set -euo pipefail
cd "$(dirname "$0")"
source scripts/deps.sh
source scripts/windows.sh
tm_install_missing "${TM_WINDOWS_TEST_PACKAGES[@]}"

mode=${1:-all}

# Widget tests need no display; settings go to a throw-away store.
export QT_QPA_PLATFORM=offscreen
XDG_CONFIG_HOME=$(mktemp -d)
export XDG_CONFIG_HOME
trap 'rm -rf "$XDG_CONFIG_HOME"' EXIT

status=0
if [ "$mode" != "--sanitize" ]; then
    # tmctl.exe and the Windows test programs, run under Wine by the release build's
    # suite: the first run on a machine also builds libmodbus and GoogleTest for Windows.
    windows_start=$SECONDS
    windows_build=$(tm_windows_build_tmctl)
    echo "tmctl.exe built: $((SECONDS - windows_start)) s"
    tm_build build -DBUILD_TESTING=ON -DTM_WINDOWS_BUILD="$windows_build"
    (cd build && ctest --output-on-failure -j2 --timeout 300) || status=1
    if command -v dpkg-deb >/dev/null 2>&1; then
        ./package.sh --build-dir build || status=1
    else
        echo "Package check skipped: no dpkg-deb here, so no Debian package to build."
    fi
else
    echo "Package check skipped: it packages the release build, which --sanitize leaves out."
fi

if [ "$mode" != "--quick" ]; then
    CC=clang CXX=clang++ tm_build build-san -DBUILD_TESTING=ON -DTM_SANITIZE=ON -DTM_FUZZ=ON -DTM_BENCH=OFF -DTM_PACKAGING=OFF
    export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:strict_string_checks=1
    export LSAN_OPTIONS=suppressions=$PWD/tests/lsan.supp:print_suppressions=0
    export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
    (cd build-san && ctest --output-on-failure -j2 --timeout 600) || status=1
fi
exit $status
