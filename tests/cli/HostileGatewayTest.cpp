// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

// tmctl against gateways on loopback that never stop sending: a read ends at its
// time-out whatever arrives, a flood is told as out of step and holds no memory,
// and SIGTERM or Ctrl-C ends a wait at once.
#include "Harness.h"
#include "cli/Exit.h"
#include "support/FakeGateway.h"
#include "support/ModuleSimTesting.h"

#include "device/Quantities.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <thread>

namespace cli {
namespace {

using namespace std::chrono_literals;
using Endless = GatewayFaults::Endless;
using Framing = FakeGateway::Framing;
using SteadyClock = std::chrono::steady_clock;

constexpr auto kTimeout = 179ms;
// What a loaded machine may add to a request's end past its time-out.
constexpr auto kLateness = 100ms;

std::string name(Framing framing) {
    return framing == Framing::ModbusTcp ? "Modbus TCP" : "RTU over TCP";
}

// This process's resident memory, in KiB.
long residentKiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0) {
            return std::stol(line.substr(6));
        }
    }
    return -1;
}

std::unique_ptr<FakeGateway> hostile(Framing framing, Endless endless) {
    GatewayFaults faults;
    faults.endless = endless;
    auto gateway = std::make_unique<FakeGateway>(framing, faults);
    const std::uint16_t first = device::Info(device::Quantity::Temperature).firstRegister;
    gateway->setRegister(first, 253);
    return gateway;
}

// Endless frames that are not this request's reply, at full speed or a byte a
// millisecond: the request ends at its time-out, and a stream that sent more than a
// reply's worth in that time is closed as out of step.
TEST(HostileGateway, AReadEndsAtItsTimeOutWhateverArrives) {
    const struct {
        Framing framing;
        Endless endless;
        Exit exit;
        const char* errHas;
    } cases[] = {
        {Framing::ModbusTcp, Endless::Frames, Exit::Port, "is out of step: it sent "},
        {Framing::RtuOverTcp, Endless::Frames, Exit::Port, "is out of step: it sent "},
        {Framing::ModbusTcp, Endless::Drip, Exit::NoReply, "from station 1 on tcp://"},
        {Framing::RtuOverTcp, Endless::Drip, Exit::NoReply, "from station 1 on rtu+tcp://"},
    };
    for (const auto& c : cases) {
        const std::string what =
            name(c.framing) + (c.endless == Endless::Drip ? ", dripped" : ", at full speed");
        const auto gateway = hostile(c.framing, c.endless);
        test::Tmctl tool;
        const auto start = SteadyClock::now();
        const test::RunResult read = tool.run(
            {"read", "--port", gateway->name(), "--timeout", std::to_string(kTimeout.count())});
        const auto took = SteadyClock::now() - start;
        EXPECT_EQ(read.exit, static_cast<int>(c.exit)) << what << ": " << read.err;
        EXPECT_NE(read.err.find(c.errHas), std::string::npos) << what << ": " << read.err;
        EXPECT_LT(took, kTimeout + kLateness) << what;
        std::cout << "[ figure ] " << what << ": read ended after "
                  << std::chrono::duration<double, std::milli>(took).count() << " ms\n";
    }
}

// A gateway that floods after each reply: the next request finds more than a
// reply's worth waiting, says the stream is out of step and closes it; the one
// after connects again and is answered. Nothing of the flood stays in memory.
TEST(HostileGateway, AFloodAfterEachReplyIsOutOfStepAndHoldsNoMemory) {
    for (const Framing framing : {Framing::ModbusTcp, Framing::RtuOverTcp}) {
        const auto gateway = hostile(framing, Endless::Flood);
        test::Tmctl tool;
        const long before = residentKiB();
        const test::RunResult watch = tool.run({"watch", "--count", "4", "--interval", "0.1",
                                                "--port", gateway->name(), "--timeout", "500"});
        const long grown = residentKiB() - before;
        EXPECT_EQ(watch.exit, 0) << name(framing) << ": " << watch.err;
        EXPECT_NE(watch.err.find("is out of step: it sent more than a reply's worth (260 "
                                 "bytes) unasked"),
                  std::string::npos)
            << name(framing) << ": " << watch.err;
        EXPECT_NE(watch.err.find(" is back"), std::string::npos) << watch.err;
        std::size_t read = 0;
        for (std::size_t at = watch.out.find("25.3"); at != std::string::npos;
             at = watch.out.find("25.3", at + 1)) {
            ++read;
        }
        EXPECT_EQ(read, 2U) << "every other sample read; the others gaps\n" << watch.out;
        EXPECT_LT(grown, 4 * 1024) << name(framing) << ": KiB grown over the flood";
        std::cout << "[ figure ] " << name(framing) << " flood: resident memory grew " << grown
                  << " KiB over 4 samples, " << gateway->connections() << " connections\n";
    }
}

// A gateway that answers with endless frames of another transaction, and a read
// with a long time-out: SIGTERM, or the first Ctrl-C, ends it at once, with the
// status a shell gives a program that SIGINT ended.
TEST(HostileGateway, SigtermAndTheFirstCtrlCEndAReadAtOnce) {
    for (const int signal : {SIGTERM, SIGINT}) {
        const auto gateway = hostile(Framing::ModbusTcp, Endless::Frames);
        modulesim::test::Subprocess read(
            {TMCTL_PROGRAM, "read", "--port", gateway->name(), "--timeout", "60000"});
        const auto asked = SteadyClock::now() + 10s;
        while (gateway->requests().empty() && SteadyClock::now() < asked) {
            std::this_thread::sleep_for(5ms);
        }
        ASSERT_FALSE(gateway->requests().empty());
        std::this_thread::sleep_for(100ms);
        const auto start = SteadyClock::now();
        read.signal(signal);
        EXPECT_EQ(read.wait(), static_cast<int>(Exit::Interrupted)) << read.errorOutput();
        const auto took = SteadyClock::now() - start;
        EXPECT_LT(took, 1s) << strsignal(signal);
        EXPECT_NE(read.errorOutput().find("stopped while waiting for " + gateway->name()),
                  std::string::npos)
            << read.errorOutput();
        std::cout << "[ figure ] " << strsignal(signal) << ": read ended "
                  << std::chrono::duration<double, std::milli>(took).count()
                  << " ms after the signal\n";
    }
}

} // namespace
} // namespace cli
