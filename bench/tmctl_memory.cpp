// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

// tmctl watch driven in-process as the program runs it, appending to a CSV file, against
// a link that answers at once and a clock that never waits: the heap in use and the
// resident memory after 1,000 and after 100,000 samples. A watch that keeps its samples
// grows between the two.
#include "cli/Environment.h"
#include "cli/Tmctl.h"
#include "support/Figures.h"
#include "support/ProcessStatus.h"
#include "support/ScratchDir.h"

#include <malloc.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>

namespace {

constexpr long kFirstMark = 1'000;
constexpr long kSamples = 100'000;
constexpr char kDevice[] = "/dev/ttyVIRTUAL";
// 25.3, -1.5, 0.0 and 100.0 °C, as the virtual module reports them.
constexpr std::uint16_t kTemperatures[] = {253, 0xFFF1, 0, 1000};

struct Memory {
    double heapKiB = 0;
    double residentKiB = 0;
};

Memory MemoryNow() {
    return {static_cast<double>(mallinfo2().uordblks) / 1024.0,
            static_cast<double>(ProcessStatusField("VmRSS"))};
}

struct Marks {
    long reads = 0;
    Memory first;
    Memory last;
};

// Answers every read of the four temperatures at once; nothing else is asked by watch.
class InstantLink : public cli::ModbusLink {
public:
    explicit InstantLink(Marks& marks) : marks_(marks) {}

    cli::Reply<std::vector<std::uint16_t>> readRegisters(int, std::uint16_t, int count) override {
        // The memory of the previous sample, all of it written out by now.
        if (marks_.reads == kFirstMark) {
            marks_.first = MemoryNow();
        } else if (marks_.reads == kSamples - 1) {
            marks_.last = MemoryNow();
        }
        ++marks_.reads;
        return std::vector<std::uint16_t>(std::begin(kTemperatures),
                                          std::begin(kTemperatures) + count);
    }
    cli::Reply<cli::Written> writeRegister(int, std::uint16_t, std::uint16_t) override {
        Unexpected();
    }
    cli::Reply<cli::Written> writeRegisters(int, std::uint16_t,
                                            std::span<const std::uint16_t>) override {
        Unexpected();
    }
    cli::Reply<std::vector<std::uint16_t>> probe() override { Unexpected(); }

private:
    [[noreturn]] static void Unexpected() { throw std::logic_error("watch only reads"); }
    Marks& marks_;
};

// Time moves a millisecond per look, and a wait ends at once at its due time.
class RacingClock : public cli::Clock {
public:
    std::chrono::steady_clock::time_point now() override { return steady_ += kStep; }
    std::chrono::system_clock::time_point wallNow() override { return wall_ += kStep; }
    void sleepUntil(std::chrono::steady_clock::time_point until) override {
        steady_ = std::max(steady_, until);
    }

private:
    static constexpr std::chrono::milliseconds kStep{1};
    std::chrono::steady_clock::time_point steady_{};
    std::chrono::system_clock::time_point wall_ = std::chrono::system_clock::now();
};

} // namespace

int main() {
    const ScratchDir dir;
    Marks marks;
    RacingClock clock;
    std::atomic<bool> stop{false};
    std::ofstream out("/dev/null");
    std::ostringstream err;
    cli::Environment env{
        out,
        err,
        false,
        [&marks](const std::string&, const cli::Line&, std::chrono::milliseconds) {
            return std::make_unique<InstantLink>(marks);
        },
        [] {
            return std::vector<cli::PortInfo>{{0, kDevice, "virtual"}};
        },
        clock,
        stop,
    };
    const int status = cli::runTmctl({"--port", kDevice, "watch", "--interval", "0", "--count",
                                      std::to_string(kSamples), "--output", dir.path("watch.csv")},
                                     env);
    if (status != 0 || marks.reads != kSamples) {
        std::fprintf(stderr, "watch: exit %d after %ld reads\n%s", status, marks.reads,
                     err.str().c_str());
        return 1;
    }
    PrintFigure("tmctl_watch_heap_at_1000_samples", marks.first.heapKiB, "KiB");
    PrintFigure("tmctl_watch_heap_at_100000_samples", marks.last.heapKiB, "KiB");
    PrintFigure("tmctl_watch_rss_at_1000_samples", marks.first.residentKiB, "KiB", 0);
    PrintFigure("tmctl_watch_rss_at_100000_samples", marks.last.residentKiB, "KiB", 0);
    PrintFigure("tmctl_watch_heap_growth_per_1000_samples",
                (marks.last.heapKiB - marks.first.heapKiB) / ((kSamples - kFirstMark) / 1000.0),
                "KiB", 2);
    return 0;
}
