// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The tmctl-serve program polling ten virtual modules on one line every second, as
// a service runs: its CPU time (user and system, from /proc) as a share of the wall
// time, the virtual modules' own work left out since they run in this process.
#include "Child.h"

#include "support/Figures.h"
#include "support/ModbusLine.h"
#include "support/ProcessStatus.h"

#include <csignal>
#include <cstdio>
#include <thread>

namespace {

using namespace std::chrono_literals;

constexpr int kStations = 10;
constexpr auto kRunFor = 20s;

} // namespace

int main() {
    const ScratchDir dir;
    modulesim::SimulatorOptions options = ModuleAt(9600, 1);
    for (int address = 2; address <= kStations; ++address) {
        options.moreModules.push_back(ModuleAt(9600, static_cast<std::uint8_t>(address)).module);
    }
    modulesim::ModuleSimulator modules(options);
    if (!modules.start(dir.path("ttyLINE"))) {
        std::fprintf(stderr, "modules: %s\n", modules.lastError().c_str());
        return 1;
    }
    std::string config =
        "interval = 1.0\n[[line]]\nname = \"bench\"\nport = \"" + dir.path("ttyLINE") + "\"\n";
    for (int address = 1; address <= kStations; ++address) {
        config += "[[line.station]]\naddress = " + std::to_string(address) + "\n";
    }
    serve::test::writeFile(dir.path("serve.toml"), config);
    serve::test::Child service(
        {TMCTL_SERVE_PROGRAM, "--config", dir.path("serve.toml"), "--listen", "127.0.0.1:0"},
        dir.path("out"), dir.path("err"));
    if (!modules.waitForRequests(kStations, 10s)) {
        std::fprintf(stderr, "no rounds: %s\n", serve::test::readFile(dir.path("err")).c_str());
        return 1;
    }
    const pid_t pid = service.pid();
    const double before = CpuSecondsOf(pid);
    const std::size_t requestsBefore = modules.requestCount();
    const auto start = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(kRunFor);
    const double cpu = CpuSecondsOf(pid) - before;
    const double wall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const std::size_t reads = modules.requestCount() - requestsBefore;
    service.signal(SIGTERM);
    service.waitExit(5s);
    PrintFigure("serve_cpu_ten_stations_each_second", 100.0 * cpu / wall, "%", 3);
    PrintFigure("serve_cpu_reads", static_cast<double>(reads) / wall, "per_s");
    return 0;
}
