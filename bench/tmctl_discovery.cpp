// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

// tmctl scan 1..247 at 9600 with three modules on the line, beside the sum of the waits
// that its design prescribes; tmctl find over 16 ports with the module at 115200, beside
// the console's auto-find on the same ports (port 1 the module, the others absent).
#include "link/ReplyTimeout.h"
#include "serial/Global.h"
#include "support/ConsoleAutoFind.h"
#include "support/Figures.h"
#include "support/ModbusLine.h"
#include "support/Process.h"
#include "support/RealTimeConsole.h"
#include "support/ScratchDir.h"

#include <cstdio>
#include <string>
#include <vector>

namespace {

using Millis = std::chrono::duration<double, std::milli>;
using namespace std::chrono_literals;

constexpr auto kGiveUp = 120s;
constexpr int kFindRuns = 5;
constexpr int kConsoleRuns = 3;
constexpr int kPorts = 16;
constexpr int kScanBaud = 9600;
constexpr int kFindBaud = 115200;
constexpr std::uint8_t kFirstAddress = 1;
constexpr std::uint8_t kLastAddress = 247;
// The edges and the middle of the range: a scan that stops early or starts late misses one.
constexpr std::uint8_t kScanModules[] = {kFirstAddress, 100, kLastAddress};

// Bytes of the exchanges that find a module: a one-register read (the ID), the
// four temperatures, the broadcast probe of five registers.
constexpr std::size_t kRequestBytes = 8;
constexpr std::size_t kIdReplyBytes = 7;
constexpr std::size_t kTemperaturesReplyBytes = 13;
constexpr std::size_t kProbeReplyBytes = 15;

int Count(const std::string& text, const std::string& word) {
    int count = 0;
    for (auto at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) {
        ++count;
    }
    return count;
}

// Every address without a module waits the reply time-out; every module answers the
// ID and the temperatures.
Millis DesignedScan() {
    const auto absent =
        static_cast<int>(kLastAddress - kFirstAddress + 1 - std::size(kScanModules));
    const Millis answered = TransactionOnLine(kRequestBytes, kIdReplyBytes, kScanBaud) +
                            TransactionOnLine(kRequestBytes, kTemperaturesReplyBytes, kScanBaud);
    return absent * Millis(links::defaultReplyTimeout(kScanBaud)) +
           static_cast<double>(std::size(kScanModules)) * answered;
}

bool MeasureScan(const ScratchDir& dir) {
    const std::string link = dir.path("ttyBUS");
    modulesim::SimulatorOptions options = ModuleAt(kScanBaud, kScanModules[0]);
    for (std::size_t i = 1; i < std::size(kScanModules); ++i) {
        options.moreModules.push_back(ModuleAt(kScanBaud, kScanModules[i]).module);
    }
    modulesim::ModuleSimulator modules(options);
    if (!modules.start(link)) {
        std::fprintf(stderr, "modules: %s\n", modules.lastError().c_str());
        return false;
    }
    const ProcessRun run = RunProcess(
        {TMCTL_PROGRAM, "--port", link, "--baud", std::to_string(kScanBaud), "--json", "scan",
         "--from", std::to_string(kFirstAddress), "--to", std::to_string(kLastAddress)},
        kGiveUp);
    if (run.status != 0 || Count(run.output, "\"address\"") != std::size(kScanModules)) {
        std::fprintf(stderr, "scan: exit %d\n%s%s", run.status, run.output.c_str(),
                     run.errors.c_str());
        return false;
    }
    const Millis designed = DesignedScan();
    PrintFigure("tmctl_scan_1_247_9600_3_modules", run.wall.count(), "ms");
    PrintFigure("tmctl_scan_1_247_9600_designed", designed.count(), "ms");
    PrintFigure("tmctl_scan_1_247_9600_ratio", run.wall.count() / designed.count(), "x", 3);
    return true;
}

// The module on the first port, which answers at the second rate that find tries
// (9600 first, then the fastest) and at the last of its three parities (even, odd,
// none); the other ports do not open.
Millis DesignedFind() {
    constexpr int kParities = 3;
    return kParities * Millis(links::defaultReplyTimeout(9600)) +
           (kParities - 1) * Millis(links::defaultReplyTimeout(kFindBaud)) +
           TransactionOnLine(kRequestBytes, kProbeReplyBytes, kFindBaud) +
           TransactionOnLine(kRequestBytes, kIdReplyBytes, kFindBaud);
}

bool MeasureFind(const ScratchDir& dir) {
    std::vector<double> tmctl;
    {
        const std::string link = dir.path("ttyMODULE");
        modulesim::ModuleSimulator module(ModuleAt(kFindBaud));
        if (!module.start(link)) {
            std::fprintf(stderr, "module: %s\n", module.lastError().c_str());
            return false;
        }
        std::string ports = link;
        for (int port = 2; port <= kPorts; ++port) {
            ports += ',';
            ports += dir.path("ttyABSENT" + std::to_string(port));
        }
        for (int run = 0; run < kFindRuns; ++run) {
            const ProcessRun result =
                RunProcess({TMCTL_PROGRAM, "find", "--ports", ports}, kGiveUp);
            if (result.status != 0 || result.output.find("115200") == std::string::npos) {
                std::fprintf(stderr, "find: exit %d\n%s%s", result.status, result.output.c_str(),
                             result.errors.c_str());
                return false;
            }
            tmctl.push_back(result.wall.count());
        }
    }
    std::vector<double> console;
    const Scenario scenario{"console", Line::Module, kFindBaud};
    for (int run = 0; run < kConsoleRuns; ++run) {
        if (const auto ms = ScanOnce(scenario)) {
            console.push_back(*ms);
        }
    }
    if (console.empty()) {
        return false;
    }
    PrintFigure("tmctl_find_16_ports_115200_median", Median(tmctl), "ms");
    PrintFigure("tmctl_find_16_ports_115200_designed", DesignedFind().count(), "ms");
    PrintFigure("console_autofind_16_ports_115200_median", Median(console), "ms");
    PrintFigure("tmctl_find_over_console_autofind_ratio", Median(tmctl) / Median(console), "x", 3);
    return true;
}

} // namespace

int main(int argc, char** argv) {
    ProgramApplication app(argc, argv);
    Global::InitParamTables();
    const ScratchDir dir;
    const bool scanned = MeasureScan(dir);
    const bool found = MeasureFind(dir);
    return scanned && found ? 0 : 1;
}
