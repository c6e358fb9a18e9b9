// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

// Memory: the peak resident size of the console once it has started (splash
// shown and closed, main window loaded and shown) and after 10,000 lines of
// traffic in the monitor. A process of its own, since the peak never comes down.
#include "app/StartUp.h"
#include "app/frmSplash.h"
#include "console/AutoFindCommand.h"
#include "console/frmMain.h"
#include "platform/PortMap.h"
#include "platform/QtEventPump.h"
#include "platform/QtSerialLibrary.h"
#include "support/ConsoleControls.h"
#include "support/EventLoop.h"
#include "support/Figures.h"
#include "support/ProcessStatus.h"
#include "support/RealTimeConsole.h"

#include <QApplication>
#include <QPlainTextEdit>

#include <chrono>
#include <cstdio>
#include <memory>

namespace {

using namespace std::chrono_literals;

constexpr int kLines = 10000;
constexpr auto kGiveUp = 10s;

bool SplashOpen() {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (qobject_cast<frmSplash*>(widget) && widget->isVisible()) {
            return true;
        }
    }
    return false;
}

std::int64_t PrintPeak(const char* name) {
    const auto kilobytes = ProcessStatusField("VmHWM");
    PrintFigure(name, static_cast<double>(kilobytes) / 1024.0, "MiB");
    return kilobytes;
}

} // namespace

int main(int argc, char** argv) {
    // As the program starts, with settings and boxes of the benchmark's own.
    ProgramApplication app(argc, argv);
    RealTimeServices services;
    QtSerialLibrary library(PortMap::fromSystem(services.settings));
    QtEventPump pump;
    std::unique_ptr<frmMain> window;
    std::unique_ptr<AutoFindCommand> autoFind;
    SplashServices splash;
    splash.makeTimer = &MakeQtTimer;
    splash.showMainWindow = [&] {
        window = std::make_unique<frmMain>(services.For(library, &library.portMap()));
        autoFind = std::make_unique<AutoFindCommand>(*window, pump);
        window->Load();
        window->show();
    };
    Main(std::move(splash));
    if (!RunEventsUntil([&window] { return window && !SplashOpen(); }, kGiveUp)) {
        std::fprintf(stderr, "memory: the main window did not take over from the splash\n");
        return 1;
    }
    RunEventsFor(500ms);
    const auto started = PrintPeak("memory_peak_after_start");

    // Request and reply as a read logs them, two lines each; the window's
    // events between exchanges, as the event loop runs them between replies.
    const QString sent = QStringLiteral("发送: \r\n01 03 00 28 00 01 04 02");
    const QString received = QStringLiteral("接收: \r\n01 03 02 00 FD 79 C5");
    const QPlainTextEdit* monitor = ConsoleControls(*window).txtMonitor;
    const int until = monitor->blockCount() + kLines;
    while (monitor->blockCount() < until) {
        window->AppendMonitor(sent);
        window->AppendMonitor(received);
        QApplication::processEvents();
    }
    RunEventsFor(500ms);
    const auto logged = PrintPeak("memory_peak_after_10000_lines");
    PrintFigure("memory_per_monitor_line", static_cast<double>(logged - started) * 1024.0 / kLines,
                "bytes", 0);
    window->close();
    return 0;
}
