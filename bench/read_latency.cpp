// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

// Read latency: from the press of a read button to the decoded value in its
// field, through the real window, serial layer and timers, against the virtual
// module on a pseudo-terminal.
#include "console/frmMain.h"
#include "platform/Timer.h"
#include "serial/cComm.h"
#include "support/ConsoleControls.h"
#include "support/EventLoop.h"
#include "support/Figures.h"
#include "support/RealTimeConsole.h"

#include "modulesim/ModuleSimulator.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <optional>
#include <random>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;
using Millis = std::chrono::duration<double, std::milli>;
using namespace std::chrono_literals;

constexpr int kReads = 50;
constexpr auto kGiveUp = 3s;
// Between reads: a pause, then a random part of one poll period, so that the
// presses fall at every phase of the running poll, as a user's do.
constexpr auto kPause = 100ms;

double TransmissionMs(std::size_t bytes, int baudrate) {
    // Ten bits a byte: start, eight data bits, stop.
    return static_cast<double>(bytes) * 10.0 * 1000.0 / baudrate;
}

// The least time that the design's own timers allow from press to field:
// - request and reply on the line (the module answers once both could have
//   crossed it);
// - the silence: the poll that takes the reply's last byte stamps it, and the
//   frame is complete at the first poll MORE than kSilenceTimeout later. With
//   polls kPollPeriod apart that is the third poll after it: 150 ms, not 100;
// - the reply timer Timer1.
// Left out: the wait from the reply's arrival to the next poll. A press is not
// in step with the poll, so that wait is anything from 0 to one period, half a
// period on average; a median about 25 ms (5%) above this floor is the design,
// not the program. The other way, a poll that runs a millisecond late can read
// 101 ms of silence at the second poll already, and that read comes in under
// the floor by a poll period.
double FloorMs(double transmissionMs, std::chrono::milliseconds replyTimer) {
    const auto silencePolls = cComm::kSilenceTimeout / cComm::kPollPeriod + 1;
    const auto silence = silencePolls * cComm::kPollPeriod;
    return transmissionMs + Millis(silence + replyTimer).count();
}

// The same with the silence counted as if it were checked continuously: no
// program on a 50 ms poll can reach it; printed to show what the poll costs.
double UnpolledFloorMs(double transmissionMs, std::chrono::milliseconds replyTimer) {
    return transmissionMs + Millis(cComm::kSilenceTimeout + replyTimer).count();
}

struct Read {
    double total;   // press to field
    double sending; // the press's own handler: frame, write, monitor
    // From the frame's completion (OnComm) to the field, beyond the reply
    // timer: the timer's lateness and the decoding.
    double handling;
};

// One press of CH1's read button and its reply in the field, or none.
std::optional<Read> ReadOnce(frmMain& window, const ConsoleControls& ui,
                             std::chrono::milliseconds replyTimer) {
    std::optional<Clock::time_point> filled;
    std::optional<Clock::time_point> completed;
    // The press clears the field to a space; the reply's value replaces it.
    const auto field =
        QObject::connect(ui.CH1, &QLineEdit::textChanged, [&filled](const QString& text) {
            if (!filled && !text.trimmed().isEmpty()) {
                filled = Clock::now();
            }
        });
    const auto frame = QObject::connect(&window.oComm(), &cComm::OnComm,
                                        [&completed] { completed = Clock::now(); });
    const Clock::time_point pressed = Clock::now();
    ui.Command8->click();
    const Clock::time_point sent = Clock::now();
    RunEventsUntil([&filled] { return filled.has_value(); }, kGiveUp);
    QObject::disconnect(field);
    QObject::disconnect(frame);
    if (!filled || !completed) {
        return std::nullopt;
    }
    return Read{Millis(*filled - pressed).count(), Millis(sent - pressed).count(),
                (Millis(*filled - *completed) - replyTimer).count()};
}

bool MeasureAt(int baudrate, std::mt19937& random) {
    const std::string prefix = "read_latency_" + std::to_string(baudrate);
    QTemporaryDir dir;
    const QString link = dir.filePath(QStringLiteral("ttyMODULE"));
    modulesim::SimulatorOptions options;
    const auto& rates = modulesim::kBaudRates;
    options.module.line.baudIndex =
        static_cast<int>(std::find(rates.begin(), rates.end(), baudrate) - rates.begin());
    modulesim::ModuleSimulator module(options);
    if (!dir.isValid() || !module.start(link.toStdString())) {
        std::fprintf(stderr, "%s: no virtual module: %s\n", prefix.c_str(),
                     module.lastError().c_str());
        return false;
    }

    LiveWindow live(link, baudrate, options.module.line.address);
    frmMain& window = live.window;
    const ConsoleControls& ui = live.ui;
    if (!live.opened()) {
        std::fprintf(stderr, "%s: the port did not open\n", prefix.c_str());
        return false;
    }

    // The first read pays for first paints and lazy set-ups; it is not counted.
    const std::chrono::milliseconds replyTimer = window.Timer1().interval();
    ReadOnce(window, ui, replyTimer);
    std::uniform_int_distribution<int> phase(0, static_cast<int>(cComm::kPollPeriod.count()) - 1);
    std::vector<double> samples;
    std::vector<double> sending;
    std::vector<double> handling;
    int missed = 0;
    for (int i = 0; i < kReads; ++i) {
        RunEventsFor(kPause + std::chrono::milliseconds(phase(random)));
        if (const auto read = ReadOnce(window, ui, replyTimer)) {
            samples.push_back(read->total);
            sending.push_back(read->sending);
            handling.push_back(read->handling);
        } else {
            ++missed;
        }
    }
    window.close();

    const auto records = module.requests();
    if (records.empty() || records.back().reply.empty()) {
        std::fprintf(stderr, "%s: the module never answered\n", prefix.c_str());
        return false;
    }
    const double transmission =
        TransmissionMs(records.back().request.size() + records.back().reply.size(), baudrate);
    const double floor = FloorMs(transmission, replyTimer);
    const double median = Median(samples);
    PrintFigure(prefix + "_median", median, "ms");
    PrintFigure(prefix + "_p95", Percentile(samples, 95.0), "ms");
    PrintFigure(prefix + "_min", Percentile(samples, 0.0), "ms");
    PrintFigure(prefix + "_floor", floor, "ms");
    PrintFigure(prefix + "_floor_unpolled", UnpolledFloorMs(transmission, replyTimer), "ms");
    PrintFigure(prefix + "_ratio", median / floor, "x", 3);
    PrintFigure(prefix + "_sending_median", Median(sending), "ms", 2);
    PrintFigure(prefix + "_handling_median", Median(handling), "ms", 2);
    PrintFigure(prefix + "_missed", missed, "reads", 0);
    return missed == 0;
}

} // namespace

int main(int argc, char** argv) {
    ProgramApplication app(argc, argv);
    // A fixed seed: the same press phases on every run.
    std::mt19937 random(9600);
    bool complete = true;
    for (const int baudrate : {9600, 115200}) {
        complete = MeasureAt(baudrate, random) && complete;
    }
    return complete ? 0 : 1;
}
