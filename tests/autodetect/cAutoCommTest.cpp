// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "autodetect/cAutoComm.h"

#include "ScriptedModule.h"
#include "modbus/FrameCodec.h"
#include "serial/cComm.h"
#include "support/FakeSerialLibrary.h"
#include "support/VirtualClock.h"

#include <gtest/gtest.h>

#include <QString>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace std::chrono_literals;

namespace {

// A scanner lent a port object on the fake library and a timer on virtual time,
// as the main window lends its own; every event is logged with its virtual time.
class ScannerTest : public testing::Test {
protected:
    ScannerTest() : pollTimer(clock), timer1(clock), comm(library, clock), scanner(pump) {
        comm.InitObject(pollTimer);
        QObject::connect(&scanner, &cAutoComm::StartDetect, [this](int port, int rate) {
            log.push_back(stamp() + "start " + std::to_string(port) + " " + std::to_string(rate) +
                          " " + framingName());
        });
        QObject::connect(&scanner, &cAutoComm::EndDetect, [this](int port, int rate, bool ok) {
            log.push_back(stamp() + "end " + std::to_string(port) + " " + std::to_string(rate) +
                          " " + framingName() + (ok ? " ok" : " timeout"));
        });
        QObject::connect(&scanner, &cAutoComm::RecvData, [this](ByteArray& data, bool& more) {
            EXPECT_FALSE(more);
            log.push_back(stamp() + "recv " + GetHEXString(data));
            more = continueOnReply;
        });
        QObject::connect(&scanner, &cAutoComm::AllOK, [this] { log.push_back(stamp() + "allok"); });
    }

    void start() {
        scanner.InitComm(comm, timer1, kProbe);
        scanner.StartAutoDetect();
    }

    std::string stamp() const { return std::to_string(clock.elapsedMs()) + " "; }

    // The attempt's framing as "8E1".
    std::string framingName() const {
        return std::string("8") + "NOE"[scanner.ParityIndex()] +
               (scanner.StopBitIndex() == 0 ? "1" : "2");
    }

    static std::string line(std::uint64_t at, const std::string& what) {
        return std::to_string(at) + " " + what;
    }

    VirtualClock clock;
    FakeSerialLibrary library;
    VirtualTimer pollTimer;
    VirtualTimer timer1;
    cComm comm;
    NullEventPump pump;
    cAutoComm scanner;
    std::vector<std::string> log;
    bool continueOnReply = false;
};

// The reply wait at each rate for the 8-byte probe, at ten bits a character (8N1),
// eleven (8E1, 8O1, 8N2) and twelve (8E2, 8O2): the longer of 4.5 probe times at ten
// bits and probe + 15-byte reply on the line + 100 ms silence + two 50 ms polls + 50 ms
// slack. 0: the port object refuses the rate, its attempt ends at once.
struct RateWait {
    int rate;
    std::uint64_t bits10, bits11, bits12;
};

const std::vector<RateWait> kRateWaits = {
    {300, 1200, 1200, 1200}, {600, 634, 672, 710},    {1200, 442, 461, 480},
    {2400, 346, 356, 365},   {4800, 298, 303, 308},   {9600, 274, 277, 279},
    {19200, 262, 264, 265},  {38400, 256, 257, 258},  {56000, 0, 0, 0},
    {57600, 254, 255, 255},  {115200, 252, 253, 253},
};

// The framings at each rate in the order tried, and which of the waits each takes.
struct FramingWait {
    const char* name;
    std::uint64_t RateWait::*wait;
};
const std::vector<std::vector<FramingWait>> kPasses = {
    {{"8E1", &RateWait::bits11}, {"8O1", &RateWait::bits11}, {"8N1", &RateWait::bits10}},
    {{"8E2", &RateWait::bits12}, {"8O2", &RateWait::bits12}, {"8N2", &RateWait::bits11}},
};

// The log of a port that opens but where nothing answers, from `from` on, up to the
// attempt `until` ("38400 8O1") or the port's end; returns the time at which the next
// attempt begins.
std::uint64_t silentPort(std::vector<std::string>& out, int port, std::uint64_t from,
                         const std::string& until = {}) {
    std::uint64_t t = from;
    for (const auto& pass : kPasses) {
        for (const RateWait& rate : kRateWaits) {
            for (const FramingWait& framing : pass) {
                const std::string attempt = std::to_string(rate.rate) + " " + framing.name;
                if (attempt == until) {
                    return t;
                }
                const std::string pair = std::to_string(port) + " " + attempt;
                out.push_back(std::to_string(t) + " start " + pair);
                t += rate.*framing.wait;
                out.push_back(std::to_string(t) + " end " + pair + " timeout");
                t += 10;
                if (rate.*framing.wait == 0) {
                    break;
                }
            }
        }
    }
    return t;
}

TEST_F(ScannerTest, InitCommClosesThePortAndStopsTheTimerAt300Ms) {
    library.openable = {4};
    ASSERT_EQ(comm.OpenComm(4, 9600, 0, 0), cComm::Opened);
    timer1.setEnabled(true);
    scanner.InitComm(comm, timer1, kProbe);
    EXPECT_FALSE(comm.PortOpen());
    EXPECT_FALSE(library.isOpen(4));
    EXPECT_FALSE(timer1.isEnabled());
    EXPECT_EQ(timer1.interval(), 300ms);
    clock.advance(5s);
    EXPECT_TRUE(log.empty());
}

TEST_F(ScannerTest, NoPortOpensEveryPortOnceFrom1To16ThenAllOK) {
    start();
    clock.advance(299ms);
    EXPECT_TRUE(log.empty());
    clock.advance(10s);
    std::vector<std::string> expected;
    for (int port = 1; port <= 16; ++port) {
        const auto at = static_cast<std::uint64_t>(300 + (port - 1) * 10);
        expected.push_back(line(at, "start " + std::to_string(port) + " 300 8E1"));
        expected.push_back(line(at, "end " + std::to_string(port) + " 300 8E1 timeout"));
    }
    expected.push_back(line(460, "allok"));
    EXPECT_EQ(log, expected);
    std::vector<int> opened;
    for (const auto& call : library.callsNamed("sio_open")) {
        opened.push_back(call.port);
    }
    EXPECT_EQ(opened, (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}));
    EXPECT_FALSE(timer1.isEnabled());
    EXPECT_EQ(timer1.interval(), 10ms);
}

TEST_F(ScannerTest, PortWithoutModuleTriesEveryFramingAtEveryRateAndWaitsForTheReplyAtEach) {
    library.openable = {2};
    start();
    clock.advance(120s);
    std::vector<std::string> expected = {line(300, "start 1 300 8E1"),
                                         line(300, "end 1 300 8E1 timeout")};
    std::uint64_t t = silentPort(expected, 2, 310);
    for (int port = 3; port <= 16; ++port, t += 10) {
        expected.push_back(line(t, "start " + std::to_string(port) + " 300 8E1"));
        expected.push_back(line(t, "end " + std::to_string(port) + " 300 8E1 timeout"));
    }
    expected.push_back(line(t, "allok"));
    EXPECT_EQ(log, expected);

    // The probe went out at every rate that opened, in each framing, parity first.
    using namespace framing;
    const std::vector<int> modes = {k8E1, k8O1, k8N1, k8E2, k8O2, k8N2};
    std::vector<int> seen;
    for (const auto& call : library.callsNamed("sio_ioctl")) {
        EXPECT_EQ(call.port, 2);
        seen.push_back(call.args[1]);
    }
    ASSERT_EQ(seen.size(), 60u);
    for (std::size_t i = 0; i < seen.size(); ++i) {
        EXPECT_EQ(seen[i], modes[(i / 30) * 3 + i % 3]) << i;
    }
    ASSERT_EQ(library.written().size(), 60u);
    for (const auto& [port, frame] : library.written()) {
        EXPECT_EQ(port, 2);
        EXPECT_EQ(frame, kProbe);
    }
    EXPECT_FALSE(library.isOpen(2));
}

struct FramingCase {
    const char* attempt; // the rate and framing at which the module answers
    int lineMode;
    int rate;
    std::int32_t stopBitIndex;
    std::int32_t parityIndex;
};

class ReplyAtFraming : public ScannerTest, public testing::WithParamInterface<FramingCase> {};

TEST_P(ReplyAtFraming, IsFetched300MsAfterOnCommThenTheScanEnds) {
    const FramingCase& c = GetParam();
    library.openable = {1};
    ScriptedModule module(clock, library);
    module.rates = {c.rate};
    module.lineMode = c.lineMode;
    start();
    clock.advance(120s);
    std::vector<std::string> expected;
    const std::uint64_t opened = silentPort(expected, 1, 300, c.attempt);
    // Polls 50 ms after the open (reads), then 100 and 150 ms (quiet: OnComm); fetched
    // 300 ms later.
    const std::string pair = std::string("1 ") + c.attempt;
    expected.push_back(line(opened, "start " + pair));
    expected.push_back(line(opened + 500, "recv " + GetHEXString(kReply)));
    expected.push_back(line(opened + 500, "end " + pair + " ok"));
    expected.push_back(line(opened + 500, "allok"));
    EXPECT_EQ(log, expected);
    EXPECT_EQ(scanner.ComPort(), 1);
    EXPECT_EQ(scanner.Baudrate(), c.rate);
    EXPECT_EQ(scanner.StopBitIndex(), c.stopBitIndex);
    EXPECT_EQ(scanner.ParityIndex(), c.parityIndex);
    EXPECT_FALSE(timer1.isEnabled());
    EXPECT_EQ(timer1.interval(), 300ms);
    EXPECT_FALSE(library.isOpen(1));
}

INSTANTIATE_TEST_SUITE_P(Framings, ReplyAtFraming,
                         testing::Values(FramingCase{"600 8N1", framing::k8N1, 600, 0, 0},
                                         FramingCase{"38400 8O1", framing::k8O1, 38400, 0, 1},
                                         FramingCase{"19200 8E2", framing::k8E2, 19200, 1, 2},
                                         FramingCase{"300 8N2", framing::k8N2, 300, 1, 0}),
                         [](const testing::TestParamInfo<FramingCase>& info) {
                             std::string name = info.param.attempt;
                             std::replace(name.begin(), name.end(), ' ', '_');
                             return name;
                         });

// The reply reaches the driver after the probe and the reply have crossed the line
// (23 bytes at ten bits) plus some turnaround; it must still be reported with the
// rate at which the module answered, however the poll falls.
struct LateReply {
    int rate;
    std::chrono::milliseconds turnaround;
};

class ReplyAtRate : public ScannerTest, public testing::WithParamInterface<LateReply> {};

TEST_P(ReplyAtRate, IsReportedWithThatRate) {
    const auto [rate, turnaround] = GetParam();
    library.openable = {1};
    ScriptedModule module(clock, library);
    module.rates = {rate};
    const auto lineMs = (23 * 10 * 1000 + rate - 1) / rate;
    module.delay = std::chrono::milliseconds(lineMs) + turnaround;
    start();
    clock.advance(60s);
    ASSERT_GE(log.size(), 4u);
    EXPECT_EQ(log.back().substr(log.back().find(' ') + 1), "allok");
    const std::string last = log[log.size() - 2];
    EXPECT_EQ(last.substr(last.find(' ') + 1), "end 1 " + std::to_string(rate) + " 8E1 ok");
    for (std::size_t i = 0; i + 2 < log.size(); ++i) {
        EXPECT_EQ(log[i].find(" ok"), std::string::npos) << log[i];
    }
}

INSTANTIATE_TEST_SUITE_P(Rates, ReplyAtRate,
                         testing::Values(LateReply{300, 0ms}, LateReply{600, 0ms},
                                         LateReply{1200, 0ms}, LateReply{1200, 9ms},
                                         LateReply{2400, 0ms}, LateReply{2400, 5ms},
                                         LateReply{4800, 3ms}, LateReply{9600, 27ms},
                                         LateReply{19200, 39ms}, LateReply{38400, 45ms},
                                         LateReply{57600, 47ms}, LateReply{115200, 0ms},
                                         LateReply{115200, 49ms}),
                         [](const testing::TestParamInfo<LateReply>& info) {
                             return std::to_string(info.param.rate) + "_plus_" +
                                    std::to_string(info.param.turnaround.count()) + "ms";
                         });

struct OddReply {
    const char* name;
    ByteArray bytes;
};

class AnyReplyCounts : public ScannerTest, public testing::WithParamInterface<OddReply> {};

TEST_P(AnyReplyCounts, AsAnAnswerAtTheCurrentPortAndRate) {
    library.openable = {1};
    ScriptedModule module(clock, library);
    module.rates = {300};
    module.reply = GetParam().bytes;
    start();
    clock.advance(10s);
    const std::string hex = GetHEXString(GetParam().bytes);
    // 300 baud opens at 300: polls at 350 (reads) ... 500 (OnComm); fetched at 800.
    const std::vector<std::string> expected = {line(300, "start 1 300 8E1"),
                                               line(800, "recv " + hex),
                                               line(800, "end 1 300 8E1 ok"), line(800, "allok")};
    EXPECT_EQ(log, expected);
}

INSTANTIATE_TEST_SUITE_P(
    Replies, AnyReplyCounts,
    testing::Values(OddReply{"StrayByte", {0xFF}},
                    OddReply{"BadCrc", {0x00, 0x03, 0x02, 0x00, 0x05, 0x00, 0x00}},
                    OddReply{"ErrorReply", FrameWithCrc("00 83 02")}),
    [](const testing::TestParamInfo<OddReply>& info) { return std::string(info.param.name); });

struct ContinueCase {
    int answeringRate;
    int lineMode;
    const char* answered; // "end ..." of the answering attempt
    const char* next;     // the attempt that follows, 10 ms after the reply
};

class ContinueAfterReply : public ScannerTest, public testing::WithParamInterface<ContinueCase> {};

TEST_P(ContinueAfterReply, GoesOnWithTheNextRateOfThePort) {
    library.openable = {1, 2};
    ScriptedModule module(clock, library);
    module.rates = {GetParam().answeringRate};
    module.lineMode = GetParam().lineMode;
    continueOnReply = true;
    start();
    std::uint64_t endAt = 0;
    QObject::connect(&scanner, &cAutoComm::EndDetect, [&](int, int, bool ok) {
        if (ok) {
            endAt = clock.elapsedMs();
        }
    });
    clock.advance(120s);
    ASSERT_NE(endAt, 0u);
    const auto ok = std::find(log.begin(), log.end(), line(endAt, GetParam().answered));
    ASSERT_NE(ok, log.end());
    ASSERT_NE(ok + 1, log.end());
    EXPECT_EQ(*(ok + 1), line(endAt + 10, GetParam().next));
}

INSTANTIATE_TEST_SUITE_P(
    Rates, ContinueAfterReply,
    testing::Values(ContinueCase{300, framing::k8E1, "end 1 300 8E1 ok", "start 1 300 8O1"},
                    ContinueCase{38400, framing::k8N1, "end 1 38400 8N1 ok", "start 1 56000 8E1"},
                    ContinueCase{115200, framing::k8N2, "end 1 115200 8N2 ok", "start 2 300 8E1"}),
    [](const testing::TestParamInfo<ContinueCase>& info) {
        return std::to_string(info.param.answeringRate);
    });

TEST_F(ScannerTest, ReplyBeforeTheFirstAttemptIsDroppedWithoutEvent) {
    library.openable = {1};
    ASSERT_EQ(comm.OpenComm(1, 9600, 0, 0), cComm::Opened);
    ScriptedModule module(clock, library);
    module.rates = {300};
    start();
    // The poll goes on after InitComm's close; these bytes complete at 200 ms.
    library.deliver(1, {0xAA, 0xBB});
    clock.advance(299ms);
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(comm.DataLen(), 0);
    clock.advance(10s);
    const std::vector<std::string> expected = {line(300, "start 1 300 8E1"),
                                               line(800, "recv " + GetHEXString(kReply)),
                                               line(800, "end 1 300 8E1 ok"), line(800, "allok")};
    EXPECT_EQ(log, expected);
}

TEST_F(ScannerTest, TickBeforeStartOnlySwitchesTheTimerOff) {
    library.openable = {1};
    scanner.InitComm(comm, timer1, kProbe);
    timer1.setEnabled(true);
    clock.advance(300ms);
    EXPECT_FALSE(timer1.isEnabled());
    EXPECT_EQ(timer1.interval(), 300ms);
    EXPECT_TRUE(library.callsNamed("sio_open").empty());
    EXPECT_TRUE(log.empty());
}

TEST_F(ScannerTest, ReleasedScannerIgnoresTicksAndReplies) {
    library.openable = {1};
    ScriptedModule module(clock, library);
    start();
    clock.advance(300ms); // port 1 at 300 is waiting for its reply
    scanner.ReleaseComm();
    const auto seen = log.size();
    timer1.setEnabled(true);
    library.deliver(1, kReply);
    clock.advance(5s);
    EXPECT_EQ(log.size(), seen);
    EXPECT_EQ(comm.DataLen(), static_cast<std::int32_t>(kReply.size()));
}

// A listener that releases the scanner from inside the tick, as a window closing in
// the middle of an attempt does: the attempt stops there and the port stays closed.
class PumpThatReleases : public EventPump {
public:
    void pumpOnce() override {
        if (action) {
            action();
        }
    }
    std::function<void()> action;
};

TEST(ScannerRelease, DuringThePumpStopsTheAttemptBeforeTheOpen) {
    VirtualClock clock;
    FakeSerialLibrary library;
    library.openable = {1};
    VirtualTimer pollTimer(clock);
    VirtualTimer timer1(clock);
    cComm comm(library, clock);
    comm.InitObject(pollTimer);
    PumpThatReleases pump;
    cAutoComm scanner(pump);
    bool busyDuringPump = false;
    pump.action = [&] {
        busyDuringPump = scanner.busy();
        scanner.ReleaseComm();
    };
    scanner.InitComm(comm, timer1, kProbe);
    scanner.StartAutoDetect();
    clock.advance(5s);
    EXPECT_TRUE(busyDuringPump);
    EXPECT_FALSE(scanner.busy());
    EXPECT_TRUE(library.callsNamed("sio_open").empty());
    EXPECT_FALSE(timer1.isEnabled());
}

} // namespace
