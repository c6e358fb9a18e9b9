#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test with CTest.
set -euo pipefail
cd "$(dirname "$0")"
source scripts/deps.sh
tm_install_missing

tm_build build

# Widget tests need no display; settings go to a throw-away store.
export QT_QPA_PLATFORM=offscreen
XDG_CONFIG_HOME=$(mktemp -d)
export XDG_CONFIG_HOME
trap 'rm -rf "$XDG_CONFIG_HOME"' EXIT

cd build
ctest --output-on-failure -j2 --timeout 300
