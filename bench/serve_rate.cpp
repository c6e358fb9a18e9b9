// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

// tmctl-serve's line thread reading ten virtual modules on one line round after
// round with no pause: station reads per second against the line's own limit for
// reading the four temperatures (request, reply and their silent intervals).
#include "serve/StopClock.h"
#include "serve/poll/LinePoller.h"
#include "serve/poll/TimerSlack.h"
#include "support/Figures.h"
#include "support/ModbusLine.h"

#include <cstdio>
#include <thread>

namespace {

using namespace std::chrono_literals;

constexpr int kStations = 10;
constexpr auto kRunFor = 3s;
constexpr std::size_t kReadTemperaturesRequest = 8;
constexpr std::size_t kReadTemperaturesReply = 13;

bool Measure(int baud, const ScratchDir& dir) {
    modulesim::SimulatorOptions options = ModuleAt(baud, 1);
    for (int address = 2; address <= kStations; ++address) {
        options.moreModules.push_back(ModuleAt(baud, static_cast<std::uint8_t>(address)).module);
    }
    modulesim::ModuleSimulator modules(options);
    const std::string port = dir.path("ttyLINE");
    if (!modules.start(port)) {
        std::fprintf(stderr, "modules: %s\n", modules.lastError().c_str());
        return false;
    }
    serve::LineConfig line{"bench", port, {baud, 1, serve::Parity::None}, 1us, {}, {}, {}};
    for (int address = 1; address <= kStations; ++address) {
        line.stations.push_back({address, "", {}});
    }
    serve::StopClock clock;
    serve::LineStatus last;
    // As the service's line threads do.
    std::thread poller([&] {
        serve::tightenTimerSlack();
        serve::LinePoller(
            line, serve::linkOpener(), clock, [&](const serve::LineStatus& s) { last = s; },
            [](const std::string&) {})
            .run();
    });
    // Counted from the first answer, so that opening the port is left out.
    modules.waitForRequests(1, 5s);
    const std::size_t first = modules.requestCount();
    const auto start = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(kRunFor);
    const std::size_t reads = modules.requestCount() - first;
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    clock.stop();
    poller.join();

    std::uint64_t failed = 0;
    for (const auto& station : last.stations) {
        for (const auto count : station.failures) {
            failed += count;
        }
    }
    const double perSecond = static_cast<double>(reads) / seconds;
    const double limit =
        1000.0 / TransactionOnLine(kReadTemperaturesRequest, kReadTemperaturesReply, baud).count();
    const std::string name = "serve_ten_stations_" + std::to_string(baud);
    PrintFigure(name + "_reads", perSecond, "per_s");
    PrintFigure(name + "_line_limit", limit, "per_s");
    PrintFigure(name + "_ratio", perSecond / limit, "x", 3);
    PrintFigure(name + "_failed", static_cast<double>(failed), "reads", 0);
    return true;
}

} // namespace

int main() {
    return MeasureAtEachRate(Measure);
}
