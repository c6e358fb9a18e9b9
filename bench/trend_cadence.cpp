// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

// Trend cadence: how late each sample's request goes out against its schedule
// (start + k × interval), with the trend at 1 s on the real window, serial
// layer and timers, against the virtual module on a pseudo-terminal.
//   bench_trend_cadence [seconds]   (300 by default: five minutes)
#include "console/TrendWindow.h"
#include "console/frmMain.h"
#include "serial/cComm.h"
#include "support/ConsoleControls.h"
#include "support/EventLoop.h"
#include "support/Figures.h"
#include "support/RealTimeConsole.h"

#include "modulesim/ModuleSimulator.h"

#include <QPushButton>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <numeric>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using Millis = std::chrono::duration<double, std::milli>;
using namespace std::chrono_literals;

constexpr double kIntervalMs = 1000.0;

} // namespace

int main(int argc, char** argv) {
    ProgramApplication app(argc, argv);
    const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 300;

    QTemporaryDir dir;
    const QString link = dir.filePath(QStringLiteral("ttyMODULE"));
    modulesim::SimulatorOptions options;
    modulesim::ModuleSimulator module(options);
    if (!dir.isValid() || !module.start(link.toStdString())) {
        std::fprintf(stderr, "trend_cadence: no virtual module: %s\n", module.lastError().c_str());
        return 1;
    }
    LiveWindow live(link, 9600, options.module.line.address);
    frmMain& window = live.window;
    const ConsoleControls& ui = live.ui;
    if (!live.opened()) {
        std::fprintf(stderr, "trend_cadence: the port did not open\n");
        return 1;
    }

    // Every request that goes out while the trend runs is a sample's: no button is pressed.
    std::vector<Clock::time_point> sent;
    QObject::connect(&window.oComm(), &cComm::OnSend,
                     [&sent](const ByteArray&) { sent.push_back(Clock::now()); });
    ui.cmdTrend->click();
    TrendWindow& trend = *window.trendWindow();
    const Clock::time_point start = Clock::now();
    trend.cmdStart->click();
    RunEventsFor(std::chrono::seconds{seconds} - 1ms);
    const auto skipped = trend.sampler().skipped();
    const auto samples = trend.sampler().store().size();
    trend.cmdStart->click();
    window.close();

    // With no sample skipped, request k is sample k, due at k intervals from
    // the start. The tick counter counts whole milliseconds, so a sample on
    // time may show up to a millisecond early against the steady clock.
    std::vector<double> lateness;
    for (std::size_t k = 0; k < sent.size(); ++k) {
        lateness.push_back(Millis(sent[k] - start).count() - static_cast<double>(k) * kIntervalMs);
    }
    if (lateness.empty()) {
        std::fprintf(stderr, "trend_cadence: no sample went out\n");
        return 1;
    }
    const double mean = std::accumulate(lateness.begin(), lateness.end(), 0.0) /
                        static_cast<double>(lateness.size());
    PrintFigure("trend_cadence_requests", static_cast<double>(sent.size()), "samples", 0);
    PrintFigure("trend_cadence_recorded", static_cast<double>(samples), "samples", 0);
    PrintFigure("trend_cadence_skipped", static_cast<double>(skipped), "samples", 0);
    PrintFigure("trend_cadence_lateness_mean", mean, "ms", 2);
    PrintFigure("trend_cadence_lateness_p95", Percentile(lateness, 95.0), "ms", 2);
    PrintFigure("trend_cadence_lateness_worst", Percentile(lateness, 100.0), "ms", 2);
    // Drift: the last sample's lateness against the first's; a schedule kept
    // from the start has none, one kept from each tick would add up.
    PrintFigure("trend_cadence_drift", lateness.back() - lateness.front(), "ms", 2);
    return static_cast<int>(sent.size()) >= seconds && skipped == 0 ? 0 : 1;
}
