#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 The tmconsole developers
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs what is missing, builds the benchmarks (release, in build-bench) and
# runs them. Each prints its figures as "name: value unit" lines on standard
# output (the build and the headings go to standard error); none fails on a
# time. The virtual module runs inside the benchmarks that need one.
#   ./bench.sh                  all of them but soak, in about sixteen minutes
#   ./bench.sh load idle ...    only those named (load, read_latency, autofind,
#                               idle, memory, monitor, trend_cadence, trend_plot,
#                               trend_memory, tmctl_read, tmctl_watch,
#                               tmctl_read_tcp, tmctl_watch_rtu_tcp,
#                               tmctl_discovery, tmctl_memory, serve_rate,
#                               serve_scrape, serve_cpu, serve_memory,
#                               serve_mqtt_latency, serve_mqtt_outage, share,
#                               tmctl_exe_read_wine, scale, soak);
#                               trend_cadence runs five minutes, the two MQTT
#                               ones half a minute and a minute, scale three
#                               minutes; tmctl_exe_read_wine (tmctl.exe under
#                               Wine beside tmctl) builds tmctl.exe as
#                               windows.sh does
#   ./bench.sh soak [SECONDS]   1,000 stations under a fault schedule, ten
#   ./bench.sh soak --long      minutes unless told (--long: two hours); not in
#                               the full run
#   ./bench.sh host_wakeup [SECONDS]   how late this host wakes a sleeping
#                               thread, as long (beside a soak, in a second
#                               shell: the host's jitter against the late
#                               rounds); not in the full run
#   ./bench.sh serve_fault_memory   the plant's service under a vanished device,
#                               a broker outage and a reload, five of each
#                               (eight minutes); not in the full run
#   ./bench.sh fuzz [SECONDS]   every fuzz target of the sanitizer build (clang,
#                               as ./test.sh builds it), each for a million
#                               inputs or ten minutes (SECONDS a target if told),
#                               whichever first; not in the full run
set -euo pipefail
cd "$(dirname "$0")"
source scripts/deps.sh
tm_install_missing

all=(load read_latency autofind idle memory monitor trend_cadence trend_plot trend_memory
     tmctl_read tmctl_watch tmctl_read_tcp tmctl_watch_rtu_tcp tmctl_discovery tmctl_memory
     serve_rate serve_scrape serve_cpu serve_memory serve_mqtt_latency serve_mqtt_outage share
     tmctl_exe_read_wine scale)
selected=()
seconds=600
for arg in "$@"; do
    case "$arg" in
        --long) seconds=7200 ;;
        [0-9]*) seconds=$arg ;;
        *) selected+=("$arg") ;;
    esac
done
[ ${#selected[@]} -eq 0 ] && selected=("${all[@]}")
for name in "${selected[@]}"; do
    if [[ ! " ${all[*]} soak host_wakeup serve_fault_memory fuzz " =~ " $name " ]]; then
        echo "Unknown benchmark: $name (one of: ${all[*]} soak host_wakeup serve_fault_memory fuzz)" >&2
        exit 2
    fi
done
# The fuzz targets are the sanitizer build's, not this release tree's.
if [[ " ${selected[*]} " =~ " fuzz " ]]; then
    if [ ${#selected[@]} -ne 1 ]; then
        echo "fuzz runs alone: ./bench.sh fuzz [SECONDS]" >&2
        exit 2
    fi
    exec scripts/fuzz-bench.sh "$seconds"
fi

dir=build-bench
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DTM_BENCH=ON >/dev/null
targets=("${selected[@]/#/bench_}")
cmake --build "$dir" -j2 --target "${targets[@]/bench_tmctl_exe_read_wine/tmctl}" >&2

# No display needed; nothing of the user's settings read or written.
export QT_QPA_PLATFORM=offscreen
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
export XDG_CONFIG_HOME=$scratch/config XDG_RUNTIME_DIR=$scratch/runtime
mkdir -p "$XDG_CONFIG_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"

status=0
for name in "${selected[@]}"; do
    echo "== $name" >&2
    if [ "$name" = tmctl_exe_read_wine ]; then
        scripts/windows-bench.sh "$dir" || status=1
        continue
    fi
    args=()
    [[ "$name" = soak || "$name" = host_wakeup ]] && args=("$seconds")
    "$dir/bench/bench_$name" "${args[@]}" || status=1
done
exit $status
