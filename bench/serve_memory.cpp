// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

// tmctl-serve's line logic driven in-process against stations that answer at once,
// publishing to the board and rendered as a scrape every hundred reads: the resident
// memory after 1,000 and after 100,000 reads. A service that keeps anything per
// read grows between the two.
#include "serve/StopClock.h"
#include "serve/http/Metrics.h"
#include "serve/poll/LinePoller.h"
#include "serve/poll/StatusBoard.h"
#include "support/Figures.h"
#include "support/ProcessStatus.h"

namespace {

using namespace std::chrono_literals;

constexpr long kFirstMark = 1'000;
constexpr long kReads = 100'000;
constexpr int kStations = 10;

class InstantStations : public serve::StationReader {
public:
    explicit InstantStations(long& reads) : reads_(reads) {}
    serve::ReadResult readTemperatures(int address) override {
        ++reads_;
        // A station of ten that fails now and then, so that failures are counted too.
        if (address == kStations && reads_ % 7 == 0) {
            return serve::ReadFailure{serve::FailureReason::Timeout, "no reply within 79 ms"};
        }
        return serve::Temperatures{253, -15, std::nullopt, 1000};
    }
    serve::IdResult readId(int) override { return 4660; }

private:
    long& reads_;
};

} // namespace

int main() {
    long reads = 0;
    serve::LineConfig line{"bench", "/dev/ttyVIRTUAL", {}, 1us, {}, 0ms, {}};
    for (int address = 1; address <= kStations; ++address) {
        line.stations.push_back({address, "station", {}});
    }
    serve::StatusBoard board;
    board.arrange({serve::initialStatus(line)});
    serve::StopClock clock;
    serve::LinePoller poller(
        line,
        [&](const serve::LineConfig&, const links::Flag*) {
            return serve::OpenResult{std::make_unique<InstantStations>(reads), {}};
        },
        clock, [&](const serve::LineStatus& status) { board.publish(status); },
        [](const std::string&) {});
    std::uint64_t firstKiB = 0;
    std::size_t pageBytes = 0;
    while (reads < kReads) {
        poller.round(clock.now());
        if (reads % 100 == 0) {
            pageBytes = serve::renderMetrics(board.snapshot(), "1.0").size();
        }
        if (firstKiB == 0 && reads >= kFirstMark) {
            firstKiB = ResidentKiB();
        }
    }
    const std::uint64_t lastKiB = ResidentKiB();
    PrintFigure("serve_memory_resident_after_1000_reads", static_cast<double>(firstKiB), "KiB", 0);
    PrintFigure("serve_memory_resident_after_100000_reads", static_cast<double>(lastKiB), "KiB", 0);
    PrintFigure("serve_memory_growth", static_cast<double>(lastKiB) - static_cast<double>(firstKiB),
                "KiB", 0);
    PrintFigure("serve_memory_page", static_cast<double>(pageBytes) / 1024.0, "KiB");
    return 0;
}
