// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "support/ConsoleAutoFind.h"

#include "autodetect/ReplyTimeout.h"
#include "autodetect/cAutoComm.h"
#include "console/AutoFindCommand.h"
#include "console/frmMain.h"
#include "device/Requests.h"
#include "platform/PortMap.h"
#include "platform/QtEventPump.h"
#include "platform/QtSerialLibrary.h"
#include "serial/Global.h"
#include "serial/cComm.h"
#include "support/ConsoleControls.h"
#include "support/EventLoop.h"
#include "support/ModbusLine.h"
#include "support/Pty.h"
#include "support/RealTimeConsole.h"

#include "modulesim/ModuleSimulator.h"

#include <QApplication>
#include <QComboBox>
#include <QPushButton>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using Millis = std::chrono::duration<double, std::milli>;
using std::chrono::milliseconds;
using namespace std::chrono_literals;

constexpr int kModulePort = 1;
constexpr auto kGiveUp = 60s;
// The scanner's rates, slowest first.
constexpr int kScanRates[] = {300, 600, 1200, 2400, 4800, 9600, 19200, 38400, 56000, 57600, 115200};

std::size_t ProbeBytes() {
    // The probe with its two CRC bytes.
    return device::ProbeFrame().size();
}

// From the probe's send to the OnComm that reports the reply: the poll starts
// with the open, just before the send; the first poll at or after the reply's
// arrival takes it, and the frame is complete at the first poll more than the
// silence later (the third: 150 ms).
milliseconds ReplyReported(int baudrate) {
    const double lineMs =
        static_cast<double>(ProbeBytes() + autodetect::kProbeReplyBytes) * 10.0 * 1000.0 / baudrate;
    const auto period = cComm::kPollPeriod.count();
    const auto taken = std::max<long long>(1, static_cast<long long>(std::ceil(lineMs / period)));
    const auto silencePolls = cComm::kSilenceTimeout / cComm::kPollPeriod + 1;
    return milliseconds((taken + silencePolls) * period);
}

} // namespace

// The waits the scan is built of: the start, then per attempt the reply
// timeout (no answer) or the report and the fetch (an answer), and the re-arm
// after every attempt that does not end the scan. Only port 1 is listed, so no
// other port costs anything; a port that does not open costs one re-arm; a rate
// without a code costs one re-arm and the port goes on. At each rate the
// framings 8E1, 8O1, 8N1, then the rates again at 8E2, 8O2, 8N2; the module
// answers at 8N1. A module rate of 0: no module.
milliseconds DesignedScan(bool portOpens, int moduleRate) {
    milliseconds total = cAutoComm::kIdleInterval;
    if (!portOpens) {
        return total;
    }
    // Bits of a character: 8E1 and 8O1 11, 8N1 10; 8E2 and 8O2 12, 8N2 11.
    const int passes[2][3] = {{11, 11, 10}, {12, 12, 11}};
    for (const auto& pass : passes) {
        for (const int rate : kScanRates) {
            if (Global::BaudToCode(rate) == -1) {
                total += cAutoComm::kRearmInterval;
                continue;
            }
            for (const int bits : pass) {
                if (moduleRate == rate && bits == 10) {
                    return total + ReplyReported(rate) + cAutoComm::kIdleInterval;
                }
                total += autodetect::ReplyTimeout(ProbeBytes(), rate, bits) +
                         cAutoComm::kRearmInterval;
            }
        }
    }
    return total;
}

std::optional<double> ScanOnce(const Scenario& scenario) {
    QTemporaryDir dir;
    const QString link = dir.filePath(QStringLiteral("ttyBENCH"));
    std::unique_ptr<Pty> silent;
    std::unique_ptr<modulesim::ModuleSimulator> module;
    QList<PortMap::Entry> entries;
    if (scenario.line == Line::Silent) {
        silent = std::make_unique<Pty>();
        if (!silent->link(link.toStdString())) {
            return std::nullopt;
        }
        entries.append({kModulePort, link});
    } else if (scenario.line == Line::Module) {
        module = std::make_unique<modulesim::ModuleSimulator>(ModuleAt(scenario.moduleRate));
        if (!module->start(link.toStdString())) {
            std::fprintf(stderr, "%s: %s\n", scenario.name.c_str(), module->lastError().c_str());
            return std::nullopt;
        }
        entries.append({kModulePort, link});
    }

    QtSerialLibrary library{PortMap(entries)};
    RealTimeServices services;
    QtEventPump pump;
    frmMain window(services.For(library, &library.portMap()));
    const ConsoleControls ui(window);
    AutoFindCommand command(window, pump);
    window.Load();
    window.show();

    std::optional<Clock::time_point> ended;
    const Clock::time_point pressed = Clock::now();
    ui.Command1->click();
    if (!command.oAC()) {
        return std::nullopt;
    }
    QObject::connect(command.oAC(), &cAutoComm::AllOK, [&ended] { ended = Clock::now(); });
    RunEventsUntil([&ended] { return ended.has_value(); }, kGiveUp);
    window.close();
    if (!ended) {
        std::fprintf(stderr, "%s: the scan did not end\n", scenario.name.c_str());
        return std::nullopt;
    }
    if (scenario.line == Line::Module &&
        (ui.ComboPort->currentText() != QStringLiteral("COM%1").arg(kModulePort) ||
         ui.Combt->currentText() != QString::number(scenario.moduleRate))) {
        std::fprintf(stderr, "%s: found %s at %s\n", scenario.name.c_str(),
                     qPrintable(ui.ComboPort->currentText()), qPrintable(ui.Combt->currentText()));
        return std::nullopt;
    }
    return Millis(*ended - pressed).count();
}
