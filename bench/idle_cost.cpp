// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

// Idle cost: the CPU time that the console spends with its port open and
// nothing arriving, as a share of one core.
#include "console/frmMain.h"
#include "serial/cComm.h"
#include "support/EventLoop.h"
#include "support/Figures.h"
#include "support/ProcessStatus.h"
#include "support/Pty.h"
#include "support/RealTimeConsole.h"

#include <QApplication>
#include <QTemporaryDir>

#include <chrono>
#include <cstdio>

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr auto kSettle = 1s;
constexpr auto kIdleWindow = 30s;

} // namespace

int main(int argc, char** argv) {
    ProgramApplication app(argc, argv);

    QTemporaryDir dir;
    const QString link = dir.filePath(QStringLiteral("ttySILENT"));
    Pty line;
    if (!dir.isValid() || !line.link(link.toStdString())) {
        std::fprintf(stderr, "idle: no pseudo-terminal\n");
        return 1;
    }
    // No request goes out while idle, so the station is any.
    LiveWindow live(link, 9600, 1);
    if (!live.opened()) {
        std::fprintf(stderr, "idle: the port did not open\n");
        return 1;
    }
    // First paints and lazy set-ups are the start's cost, not the idle's.
    RunEventsFor(kSettle);

    const auto cpuBefore = ProcessCpuTime();
    const auto wakeupsBefore = ProcessStatusField("voluntary_ctxt_switches");
    const auto wallBefore = Clock::now();
    RunEventsFor(kIdleWindow);
    const auto wall = std::chrono::duration<double>(Clock::now() - wallBefore).count();
    const auto cpu = std::chrono::duration<double>(ProcessCpuTime() - cpuBefore).count();
    const auto wakeups = ProcessStatusField("voluntary_ctxt_switches") - wakeupsBefore;

    PrintFigure("idle_window", wall, "s");
    PrintFigure("idle_cpu_time", cpu * 1000.0, "ms");
    PrintFigure("idle_cpu_share", cpu / wall * 100.0, "%", 3);
    PrintFigure("idle_wakeups", static_cast<double>(wakeups) / wall, "/s");
    live.window.close();
    return 0;
}
