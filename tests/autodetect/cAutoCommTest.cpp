#include "autodetect/cAutoComm.h"

#include "ScriptedModule.h"
#include "modbus/FrameCodec.h"
#include "serial/cComm.h"
#include "support/FakeSerialLibrary.h"
#include "support/VirtualClock.h"

#include <gtest/gtest.h>

#include <QString>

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
            log.push_back(stamp() + "start " + std::to_string(port) + " " + std::to_string(rate));
        });
        QObject::connect(&scanner, &cAutoComm::EndDetect, [this](int port, int rate, bool ok) {
            log.push_back(stamp() + "end " + std::to_string(port) + " " + std::to_string(rate) +
                          (ok ? " ok" : " timeout"));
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

struct RateWait {
    int rate;
    std::uint64_t waitMs; // 0: the port object refuses the rate, the attempt ends at once
};

// Every rate in scan order with the reply wait for the 8-byte probe: the longer of
// 4.5 probe times and probe + 15-byte reply on the line + 100 ms silence + two 50 ms
// polls + 50 ms slack.
const std::vector<RateWait> kRateWaits = {
    {300, 1200},  {600, 634},   {1200, 442}, {2400, 346},  {4800, 298},   {9600, 274},
    {19200, 262}, {38400, 256}, {56000, 0},  {57600, 254}, {115200, 252},
};

// The log of one port that opens but has no module, from `from` on; returns the
// time at which the next port's attempt begins.
std::uint64_t silentPort(std::vector<std::string>& out, int port, std::uint64_t from) {
    std::uint64_t t = from;
    for (const auto& [rate, wait] : kRateWaits) {
        const std::string pair = std::to_string(port) + " " + std::to_string(rate);
        out.push_back(std::to_string(t) + " start " + pair);
        t += wait;
        out.push_back(std::to_string(t) + " end " + pair + " timeout");
        t += 10;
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
        expected.push_back(line(at, "start " + std::to_string(port) + " 300"));
        expected.push_back(line(at, "end " + std::to_string(port) + " 300 timeout"));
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

TEST_F(ScannerTest, PortWithoutModuleTriesEveryRateAndWaitsForTheReplyAtEach) {
    library.openable = {2};
    start();
    clock.advance(30s);
    std::vector<std::string> expected = {line(300, "start 1 300"), line(300, "end 1 300 timeout")};
    std::uint64_t t = silentPort(expected, 2, 310);
    for (int port = 3; port <= 16; ++port, t += 10) {
        expected.push_back(line(t, "start " + std::to_string(port) + " 300"));
        expected.push_back(line(t, "end " + std::to_string(port) + " 300 timeout"));
    }
    expected.push_back(line(t, "allok"));
    EXPECT_EQ(log, expected);

    // The probe went out at every rate that opened, on one stop bit and no parity.
    std::vector<int> baudCodes;
    for (const auto& call : library.callsNamed("sio_ioctl")) {
        EXPECT_EQ(call.port, 2);
        EXPECT_EQ(call.args[1], 3) << "8 data bits, 1 stop bit, no parity";
        baudCodes.push_back(call.args[0]);
    }
    EXPECT_EQ(baudCodes.size(), 10u);
    ASSERT_EQ(library.written().size(), 10u);
    for (const auto& [port, frame] : library.written()) {
        EXPECT_EQ(port, 2);
        EXPECT_EQ(frame, kProbe);
    }
    EXPECT_FALSE(library.isOpen(2));
}

TEST_F(ScannerTest, ReplyIsFetched300MsAfterOnCommThenTheScanEnds) {
    library.openable = {1};
    ScriptedModule module(clock, library);
    start();
    clock.advance(10s);
    // 600 baud opens at 1510; polls at 1560 (reads), 1610, 1660, 1710 (150 ms quiet: OnComm).
    const std::vector<std::string> expected = {
        line(300, "start 1 300"),   line(1500, "end 1 300 timeout"),
        line(1510, "start 1 600"),  line(2010, "recv " + GetHEXString(kReply)),
        line(2010, "end 1 600 ok"), line(2010, "allok"),
    };
    EXPECT_EQ(log, expected);
    EXPECT_EQ(scanner.ComPort(), 1);
    EXPECT_EQ(scanner.Baudrate(), 600);
    EXPECT_FALSE(timer1.isEnabled());
    EXPECT_EQ(timer1.interval(), 300ms);
    EXPECT_FALSE(library.isOpen(1));
}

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
    EXPECT_EQ(last.substr(last.find(' ') + 1), "end 1 " + std::to_string(rate) + " ok");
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
    const std::vector<std::string> expected = {line(300, "start 1 300"), line(800, "recv " + hex),
                                               line(800, "end 1 300 ok"), line(800, "allok")};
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
    const char* next; // the attempt that follows, 10 ms after the reply
};

class ContinueAfterReply : public ScannerTest, public testing::WithParamInterface<ContinueCase> {};

TEST_P(ContinueAfterReply, GoesOnWithTheNextRateOfThePort) {
    library.openable = {1, 2};
    ScriptedModule module(clock, library);
    module.rates = {GetParam().answeringRate};
    continueOnReply = true;
    start();
    std::uint64_t endAt = 0;
    QObject::connect(&scanner, &cAutoComm::EndDetect, [&](int, int, bool ok) {
        if (ok) {
            endAt = clock.elapsedMs();
        }
    });
    clock.advance(20s);
    ASSERT_NE(endAt, 0u);
    const auto ok =
        std::find(log.begin(), log.end(),
                  line(endAt, "end 1 " + std::to_string(GetParam().answeringRate) + " ok"));
    ASSERT_NE(ok, log.end());
    ASSERT_NE(ok + 1, log.end());
    EXPECT_EQ(*(ok + 1), line(endAt + 10, GetParam().next));
}

INSTANTIATE_TEST_SUITE_P(Rates, ContinueAfterReply,
                         testing::Values(ContinueCase{300, "start 1 600"},
                                         ContinueCase{38400, "start 1 56000"},
                                         ContinueCase{115200, "start 2 300"}),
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
    const std::vector<std::string> expected = {line(300, "start 1 300"),
                                               line(800, "recv " + GetHEXString(kReply)),
                                               line(800, "end 1 300 ok"), line(800, "allok")};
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
