// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

// Load: the main window's load sequence (the port object, the listing of port
// numbers 1 to 100, the stored positions) with none, one and four devices
// mapped to pseudo-terminals, and with the machine's own serial devices.
#include "console/frmMain.h"
#include "platform/PortMap.h"
#include "platform/QtSerialLibrary.h"
#include "support/ConsoleControls.h"
#include "support/Figures.h"
#include "support/Pty.h"
#include "support/RealTimeConsole.h"

#include <QApplication>
#include <QComboBox>
#include <QTemporaryDir>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using Millis = std::chrono::duration<double, std::milli>;

constexpr int kRuns = 21;

// Median time of Load() on fresh windows over the given map; also checks
// that the list shows what the map holds.
double LoadMedian(const PortMap& map, int expectedPorts, const std::string& name) {
    QtSerialLibrary library(map);
    std::vector<double> samples;
    for (int run = 0; run < kRuns; ++run) {
        RealTimeServices services;
        frmMain window(services.For(library, &library.portMap()));
        const auto start = Clock::now();
        window.Load();
        samples.push_back(Millis(Clock::now() - start).count());
        const ConsoleControls ui(window);
        if (expectedPorts >= 0 && ui.ComboPort->count() != expectedPorts) {
            std::fprintf(stderr, "%s: %d ports listed, %d expected\n", name.c_str(),
                         ui.ComboPort->count(), expectedPorts);
        }
        window.close();
    }
    return Median(samples);
}

} // namespace

int main(int argc, char** argv) {
    ProgramApplication app(argc, argv);
    QTemporaryDir dir;
    if (!dir.isValid()) {
        std::fprintf(stderr, "load: no temporary directory\n");
        return 1;
    }

    // Numbers spread over the range, so the listing meets them among the
    // numbers that name nothing.
    const int numbers[] = {3, 9, 27, 64};
    std::vector<std::unique_ptr<Pty>> lines;
    QList<PortMap::Entry> entries;
    for (const int number : numbers) {
        const QString link = dir.filePath(QStringLiteral("ttyBENCH%1").arg(number));
        lines.push_back(std::make_unique<Pty>());
        if (!lines.back()->link(link.toStdString())) {
            std::fprintf(stderr, "load: no pseudo-terminal\n");
            return 1;
        }
        entries.append({number, link});
    }

    PrintFigure("load_none_mapped_median", LoadMedian(PortMap(), 0, "none"), "ms", 2);
    PrintFigure("load_one_mapped_median", LoadMedian(PortMap(entries.mid(0, 1)), 1, "one"), "ms",
                2);
    PrintFigure("load_four_mapped_median", LoadMedian(PortMap(entries), 4, "four"), "ms", 2);

    // What this machine's own devices add, as the program would list them.
    FakeSettingsStore noEntries;
    const PortMap system = PortMap::fromSystem(noEntries);
    PrintFigure("load_system_devices", system.entries().size(), "devices", 0);
    PrintFigure("load_system_devices_median", LoadMedian(system, -1, "system"), "ms", 2);
    return 0;
}
