// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

// tmctl-serve polling ten virtual modules at 9600 baud each second, with a share:
// one client's read through the share (its time, and its rate), then a client
// that floods the share with eight requests always waiting, and how late the
// service's rounds begin meanwhile against a quiet share. A round begins with its
// request to station 1; its lateness is that request's time past the cadence of
// the first round.
#include "Child.h"

#include "modbus/FrameCodec.h"
#include "support/Figures.h"
#include "support/ModbusLine.h"

#include <arpa/inet.h>
#include <atomic>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <mutex>
#include <netinet/in.h>
#include <regex>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;
using Steady = std::chrono::steady_clock;

constexpr int kStations = 10;
// Used twice, for the quiet phase and for the flood. With the configured interval of 1.0 s each
// phase sees about 15 rounds, which is the sample behind each lateness figure.
constexpr auto kPhase = 15s;
// The service asks 0x28 (the temperatures); the share's clients ask 0x01F4 (the
// offsets), so that the module's log tells the two apart.
const char* const kSharedRead = "00 01 00 00 00 06 01 03 01 F4 00 04";
// Six bytes ahead of the unit, the unit itself, function code and byte count, then four registers
// of two bytes: 17 in all. It has to match the register count that ends kSharedRead, because the
// readers wait for exactly this many bytes.
constexpr std::size_t kSharedReplyBytes = 6 + 1 + 2 + 8;

// Returns a connected socket that the caller must close, or -1. A failed socket call also ends in
// -1, since connect then fails on the bad descriptor.
int connectTo(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<std::uint16_t>(port));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool exchange(int fd, const ByteArray& request, std::size_t bytes) {
    // MSG_NOSIGNAL turns a peer that has gone away into an error return; without it the process
    // would be ended by SIGPIPE. A partly sent request counts as failure too.
    if (send(fd, request.data(), request.size(), MSG_NOSIGNAL) !=
        static_cast<long>(request.size())) {
        return false;
    }
    std::vector<std::uint8_t> reply(bytes);
    return recv(fd, reply.data(), bytes, MSG_WAITALL) == static_cast<long>(bytes);
}

// The lateness of each round begun within [from, to), in ms.
std::vector<double> lateness(const std::vector<Steady::time_point>& starts, Steady::time_point from,
                             Steady::time_point to) {
    std::vector<double> out;
    if (starts.empty()) {
        return out;
    }
    // The grid is laid from the very first round, even when that lies before the window, so that
    // the quiet and the flooded phase are held against the same cadence.
    for (const auto at : starts) {
        if (at < from || at >= to) {
            continue;
        }
        const double since = std::chrono::duration<double, std::milli>(at - starts.front()).count();
        // Subtracts the nearest whole second. A round 3004 ms after the first gives floor(3.504) =
        // 3 and so 4 ms late; one at 2990 ms gives floor(3.49) = 3 and so -10 ms, early. Results
        // run from -500 to just under 500, so the figure holds only while rounds stay within half
        // a second of their slot.
        out.push_back(since - 1000.0 * std::floor(since / 1000.0 + 0.5));
    }
    return out;
}

} // namespace

int main() {
    const ScratchDir dir;
    std::mutex mutex;
    std::vector<Steady::time_point> roundStarts;
    modulesim::SimulatorOptions options = ModuleAt(9600, 1);
    for (int address = 2; address <= kStations; ++address) {
        options.moreModules.push_back(ModuleAt(9600, static_cast<std::uint8_t>(address)).module);
    }
    options.keepRequests = false;
    // Matches address 1, function 0x03 and register 0x0028. The share's clients also read station
    // 1 with function 0x03, so only the register bytes keep their requests out of roundStarts. The
    // lambda refers to mutex and roundStarts, which are declared before the simulator and so
    // outlive it.
    options.onFrame = [&](modulesim::FrameDirection direction, const modulesim::Bytes& frame) {
        if (direction == modulesim::FrameDirection::Received && frame.size() >= 4 &&
            frame[0] == 1 && frame[1] == 0x03 && frame[2] == 0x00 && frame[3] == 0x28) {
            const std::lock_guard lock(mutex);
            roundStarts.push_back(Steady::now());
        }
    };
    modulesim::ModuleSimulator modules(options);
    if (!modules.start(dir.path("ttyLINE"))) {
        std::fprintf(stderr, "modules: %s\n", modules.lastError().c_str());
        return 1;
    }
    // Port 0 in the share address lets the system pick a free port; the number is read back from
    // the service's log below.
    std::string config = "interval = 1.0\n[[line]]\nname = \"bench\"\nport = \"" +
                         dir.path("ttyLINE") + "\"\nshare = \"127.0.0.1:0\"\n";
    for (int address = 1; address <= kStations; ++address) {
        config += "[[line.station]]\naddress = " + std::to_string(address) + "\n";
    }
    serve::test::writeFile(dir.path("serve.toml"), config);
    serve::test::Child service(
        {TMCTL_SERVE_PROGRAM, "--config", dir.path("serve.toml"), "--listen", "127.0.0.1:0"},
        dir.path("out"), dir.path("err"));
    int port = 0;
    // Waits for two things: the port in the log and the end of start-up as told by "first round".
    // If no port turns up within 10 s it stays 0, and the check below ends the run with the
    // service's log.
    serve::test::eventually(
        [&] {
            std::smatch match;
            const std::string log = serve::test::readFile(dir.path("err"));
            if (std::regex_search(log, match, std::regex("share listening on 127.0.0.1:(\\d+)"))) {
                port = std::stoi(match[1]);
            }
            return port != 0 && log.find("first round") != std::string::npos;
        },
        10s);
    const int one = port != 0 ? connectTo(port) : -1;
    if (one < 0) {
        std::fprintf(stderr, "no share: %s\n", serve::test::readFile(dir.path("err")).c_str());
        return 1;
    }
    const ByteArray read = GetByteArrForHexString(kSharedRead, " ");

    // One client, one request at a time.
    const auto quietFrom = Steady::now();
    std::vector<double> times;
    // The time is tested only before a request, so the last exchange may end a little after the
    // phase does.
    while (Steady::now() - quietFrom < kPhase) {
        const auto sent = Steady::now();
        if (!exchange(one, read, kSharedReplyBytes)) {
            std::fprintf(stderr, "the share stopped answering\n");
            return 1;
        }
        times.push_back(std::chrono::duration<double, std::milli>(Steady::now() - sent).count());
    }
    ::close(one);
    // Both the end of the quiet window and the start of the flood. As lateness takes half-open
    // windows, a round beginning at this very instant is counted once, in the flood.
    const auto floodFrom = Steady::now();

    // A flood: eight requests always waiting, each answer followed by the next.
    const int flood = connectTo(port);
    std::atomic<long> answered{0};
    // Each full reply sends one new request, so the number outstanding stays at the eight sent
    // below. It runs before those go out, so replies are taken from the first one on.
    std::thread reader([&] {
        std::vector<std::uint8_t> reply(kSharedReplyBytes);
        while (recv(flood, reply.data(), reply.size(), MSG_WAITALL) ==
               static_cast<long>(reply.size())) {
            ++answered;
            send(flood, read.data(), read.size(), MSG_NOSIGNAL);
        }
    });
    for (int i = 0; i < 8; ++i) {
        send(flood, read.data(), read.size(), MSG_NOSIGNAL);
    }
    std::this_thread::sleep_for(kPhase);
    const auto floodTo = Steady::now();
    // Wakes the reader out of its blocking recv, which then returns less than a full reply and
    // ends the loop. The descriptor is closed only after the join, so that the reader can't touch
    // a number already given to something else.
    shutdown(flood, SHUT_RDWR);
    reader.join();
    ::close(flood);
    service.signal(SIGTERM);
    service.waitExit(5s);

    std::vector<double> quiet;
    std::vector<double> flooded;
    {
        // The simulator is still alive here and its callback may yet append, so both windows are
        // taken under one lock.
        const std::lock_guard lock(mutex);
        quiet = lateness(roundStarts, quietFrom, floodFrom);
        flooded = lateness(roundStarts, floodFrom, floodTo);
    }
    PrintFigure("share_read_median", Median(times), "ms");
    PrintFigure("share_read_p95", Percentile(times, 95), "ms");
    PrintFigure("share_read_rate",
                static_cast<double>(times.size()) / std::chrono::duration<double>(kPhase).count(),
                "requests/s");
    PrintFigure("share_flood_rate",
                static_cast<double>(answered) /
                    std::chrono::duration<double>(floodTo - floodFrom).count(),
                "requests/s");
    // The 100th percentile is the maximum. The tests for empty keep Percentile and Median from
    // being called without samples when no round fell in a window.
    PrintFigure("share_round_lateness_quiet_max", quiet.empty() ? 0 : Percentile(quiet, 100), "ms");
    PrintFigure("share_round_lateness_flood_median", flooded.empty() ? 0 : Median(flooded), "ms");
    PrintFigure("share_round_lateness_flood_max", flooded.empty() ? 0 : Percentile(flooded, 100),
                "ms");
    PrintFigure("share_rounds_in_flood", static_cast<double>(flooded.size()), "rounds", 0);
    return 0;
}
