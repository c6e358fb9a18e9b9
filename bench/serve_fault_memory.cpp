// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

// tmctl-serve's resident memory under one fault repeated: the plant's 1,000 stations
// (eight lines, 9600 every 5 s and 115200 every second) published to a Mosquitto on this
// machine, and one of the soak's faults again and again, the memory after each. A leak
// grows with every repeat; a high-water mark steps up once and stays. Each figure says
// where the memory is: the main heap, the threads' malloc arenas, the threads' stacks,
// other anonymous maps, and the program's files.
//   bench_serve_fault_memory [vanish|broker|reload|none] [REPEATS]   default: all, 5 each
#include "Mosquitto.h"
#include "plant/Plant.h"
#include "plant/ServeProcess.h"

#include "support/Figures.h"
#include "support/ProcessStatus.h"
#include "support/ScratchDir.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <sys/stat.h>
#include <thread>

namespace {

using namespace std::chrono_literals;
using plant::Steady;

constexpr int kVanishingLine = 2; // pty-c, as in the soak
constexpr int kRenamedLine = 1;   // pty-b
constexpr auto kWarmUp = 30s;
constexpr auto kVanishLasts = 15s;
constexpr auto kOutageLasts = 20s;
// Long enough for a 5 s line to come back past its port's back-off, and for the
// broker's client to connect again and send every station's latest state.
constexpr auto kSettle = 20s;
constexpr auto kAfterReload = 5s;
// A glibc arena's heap is reserved in 64 MiB pieces aligned on their size.
constexpr std::uint64_t kArenaHeapBytes = 64ULL << 20;

// Resident KiB by where it lies.
struct Regions {
    std::uint64_t heap = 0;
    std::uint64_t arenas = 0;
    std::uint64_t stacks = 0;
    std::uint64_t otherAnonymous = 0;
    std::uint64_t files = 0;
    std::uint64_t total() const { return heap + arenas + stacks + otherAnonymous + files; }
};

Regions regionsOf(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/smaps");
    Regions out;
    std::string line;
    std::uint64_t* into = nullptr;
    bool guardBefore = false;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string range;
        std::string perms;
        fields >> range >> perms;
        if (range.find('-') != std::string::npos && perms.size() == 4) {
            std::string offset;
            std::string device;
            std::string inode;
            std::string path;
            fields >> offset >> device >> inode;
            std::getline(fields >> std::ws, path);
            const std::uint64_t from = std::stoull(range.substr(0, range.find('-')), nullptr, 16);
            const std::uint64_t to = std::stoull(range.substr(range.find('-') + 1), nullptr, 16);
            if (path == "[heap]") {
                into = &out.heap;
            } else if (!path.empty()) {
                into = &out.files;
            } else if (from % kArenaHeapBytes == 0 && perms == "rw-p") {
                into = &out.arenas;
            } else if (guardBefore && perms == "rw-p" && to - from >= (1ULL << 20)) {
                into = &out.stacks;
            } else {
                into = &out.otherAnonymous;
            }
            guardBefore = perms == "---p" && to - from <= (64ULL << 10);
            continue;
        }
        if (into != nullptr && line.rfind("Rss:", 0) == 0) {
            std::istringstream value(line.substr(4));
            std::uint64_t kib = 0;
            value >> kib;
            *into += kib;
        }
    }
    return out;
}

class FaultMemory {
public:
    explicit FaultMemory(const ScratchDir& dir)
        : dir_(dir), broker_(subdir("broker")),
          plant_(plant::plantLines(5000ms, 1000ms), dir.path("")),
          serve_(TMCTL_SERVE_PROGRAM, dir.path("")) {}

    bool start() {
        std::string error;
        if (!plant_.start(error)) {
            std::fprintf(stderr, "plant: %s\n", error.c_str());
            return false;
        }
        writeConfig();
        if (!serve_.start()) {
            std::fprintf(stderr, "tmctl-serve did not start\n");
            return false;
        }
        std::fprintf(stderr, "tmctl-serve: pid %d\n", static_cast<int>(serve_.pid()));
        std::this_thread::sleep_for(kWarmUp);
        record("start");
        return true;
    }

    void repeat(const std::string& fault, int times) {
        const auto act = actions().at(fault);
        const Regions before = regionsOf(serve_.pid());
        for (int i = 1; i <= times; ++i) {
            act();
            record(fault + "_" + std::to_string(i));
        }
        const Regions after = regionsOf(serve_.pid());
        PrintFigure("serve_fault_memory_" + fault + "_growth",
                    static_cast<double>(after.total()) - static_cast<double>(before.total()), "KiB",
                    0);
    }

    void finish() {
        const Regions end = regionsOf(serve_.pid());
        PrintFigure("serve_fault_memory_growth",
                    static_cast<double>(end.total()) - static_cast<double>(start_.total()), "KiB",
                    0);
        PrintFigure("serve_fault_memory_reads", static_cast<double>(plant_.reads()), "", 0);
    }

private:
    std::string subdir(const std::string& name) const {
        ::mkdir(dir_.path(name).c_str(), 0700);
        return dir_.path(name);
    }

    void writeConfig() {
        serve::test::writeFile(serve_.configPath(),
                               plant::plantConfig(plant_, broker_.port(), names_));
    }

    std::map<std::string, std::function<void()>> actions() {
        return {
            {"vanish",
             [this] {
                 plant_.vanish(kVanishingLine);
                 std::this_thread::sleep_for(kVanishLasts);
                 std::string error;
                 if (!plant_.comeBack(kVanishingLine, error)) {
                     std::fprintf(stderr, "pty-c did not come back: %s\n", error.c_str());
                 }
                 std::this_thread::sleep_for(kSettle);
             }},
            {"broker",
             [this] {
                 broker_.stop();
                 std::this_thread::sleep_for(kOutageLasts);
                 broker_.start();
                 std::this_thread::sleep_for(kSettle);
             }},
            {"reload",
             [this] {
                 names_[{kRenamedLine, 5}] = "renamed-" + std::to_string(++renames_);
                 writeConfig();
                 serve_.signal(SIGHUP);
                 std::this_thread::sleep_for(kAfterReload);
             }},
            {"none", [] { std::this_thread::sleep_for(kSettle); }},
        };
    }

    void record(const std::string& when) {
        const Regions now = regionsOf(serve_.pid());
        if (when == "start") {
            start_ = now;
        }
        const std::string name = "serve_fault_memory_" + when;
        PrintFigure(name, static_cast<double>(now.total()), "KiB", 0);
        std::fprintf(stderr,
                     "  %s: heap %llu, arenas %llu, stacks %llu, other anonymous %llu, files "
                     "%llu KiB; %llu reads\n",
                     when.c_str(), static_cast<unsigned long long>(now.heap),
                     static_cast<unsigned long long>(now.arenas),
                     static_cast<unsigned long long>(now.stacks),
                     static_cast<unsigned long long>(now.otherAnonymous),
                     static_cast<unsigned long long>(now.files),
                     static_cast<unsigned long long>(plant_.reads()));
    }

    const ScratchDir& dir_;
    serve::test::Broker broker_;
    plant::Plant plant_;
    plant::ServeProcess serve_;
    std::map<std::pair<int, int>, std::string> names_;
    int renames_ = 0;
    Regions start_;
};

} // namespace

int main(int argc, char** argv) {
    ::setenv("TZ", "UTC", 1);
    std::vector<std::string> faults{"vanish", "broker", "reload"};
    int times = 5;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "vanish" || arg == "broker" || arg == "reload" || arg == "none") {
            faults = {arg};
        } else if (std::atoi(argv[i]) > 0) {
            times = std::atoi(argv[i]);
        } else {
            std::fprintf(stderr,
                         "usage: bench_serve_fault_memory [vanish|broker|reload|none] [REPEATS]\n");
            return 2;
        }
    }
    const ScratchDir dir;
    FaultMemory bench(dir);
    if (!bench.start()) {
        return 1;
    }
    for (const std::string& fault : faults) {
        bench.repeat(fault, times);
    }
    bench.finish();
    return 0;
}
