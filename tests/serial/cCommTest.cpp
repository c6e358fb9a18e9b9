// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "serial/cComm.h"

#include "support/FakeSerialLibrary.h"
#include "support/VirtualClock.h"

#include "support/Bytes.h"

#include <gtest/gtest.h>

#include <memory>
#include <numeric>

using namespace std::chrono_literals;

namespace {

// A port object on the fake library, its poll driven by virtual time.
struct Rig {
    explicit Rig(std::uint32_t startTick = 0) : clock(startTick), timer(clock) {
        library.openable = {1, 3, 7};
        comm = std::make_unique<cComm>(library, clock);
        comm->InitObject(timer);
        QObject::connect(comm.get(), &cComm::OnComm, [this] {
            ++events;
            eventTimes.push_back(clock.elapsedMs());
        });
    }

    void openAt9600(int port = 1) { ASSERT_EQ(comm->OpenComm(port, 9600, 0, 0), cComm::Opened); }

    VirtualClock clock;
    VirtualTimer timer;
    FakeSerialLibrary library;
    std::unique_ptr<cComm> comm;
    int events = 0;
    std::vector<std::uint64_t> eventTimes;
};

class CommTest : public testing::Test, public Rig {};

TEST_F(CommTest, BurstOverSeveralPollsRaisesOnceAfterMoreThan100MsOfSilence) {
    openAt9600();
    // Polls fall at 50, 100, 150 ms; each brings a piece of the frame.
    for (const ByteArray& piece : {bytes({1, 3}), bytes({2, 0}), bytes({0xFD, 0x79, 0xC5})}) {
        library.deliver(1, piece);
        clock.advance(50ms);
    }
    clock.advance(100ms); // 250 ms: exactly 100 ms since the last bytes
    EXPECT_EQ(events, 0);
    clock.advance(50ms); // 300 ms: 150 ms of silence
    EXPECT_EQ(events, 1);
    EXPECT_EQ(comm->GetData(), bytes({1, 3, 2, 0, 0xFD, 0x79, 0xC5}));
    clock.advance(1000ms);
    EXPECT_EQ(events, 1);
}

TEST_F(CommTest, NoBytesNoEvent) {
    openAt9600();
    clock.advance(10s);
    EXPECT_EQ(events, 0);
}

TEST_F(CommTest, TwoBurstsRaiseTwiceAndGetDataJoinsThem) {
    openAt9600();
    library.deliver(1, bytes({0xAA}));
    clock.advance(200ms);
    library.deliver(1, bytes({0xBB, 0xCC}));
    clock.advance(200ms);
    EXPECT_EQ(events, 2);
    EXPECT_EQ(eventTimes, (std::vector<std::uint64_t>{200, 400}));
    EXPECT_EQ(comm->GetData(), bytes({0xAA, 0xBB, 0xCC}));
    EXPECT_EQ(comm->DataLen(), 0);
}

TEST_F(CommTest, GetDataWithNothingBufferedGivesOneByte) {
    EXPECT_EQ(comm->GetData(), bytes({0}));
    EXPECT_EQ(comm->DataLen(), 0);
    openAt9600();
    library.deliver(1, bytes({0x42, 0x43}));
    clock.advance(200ms);
    EXPECT_EQ(comm->GetData(), bytes({0x42, 0x43}));
    // The buffer keeps its contents: the earlier frame's first byte shows through.
    EXPECT_EQ(comm->GetData(), bytes({0x42}));
}

TEST_F(CommTest, TickCounterWrapNeitherStallsNorFiresEarly) {
    // Start 75 ms before the 32-bit counter wraps: the bytes come at 2^32-25,
    // the silence is measured across the wrap.
    Rig wrapped(0xFFFFFFFFu - 74u);
    wrapped.openAt9600();
    wrapped.library.deliver(1, bytes({1, 2, 3}));
    wrapped.clock.advance(150ms);
    EXPECT_EQ(wrapped.events, 0);
    wrapped.clock.advance(50ms);
    EXPECT_EQ(wrapped.events, 1);
    EXPECT_EQ(wrapped.eventTimes.front(), 200u);
}

TEST_F(CommTest, FullReceiveBufferDropsWhatOverflows) {
    openAt9600();
    ByteArray flood(25000);
    std::iota(flood.begin(), flood.end(), 0);
    library.deliver(1, flood);
    clock.advance(5s); // 25 polls of at most 1024 bytes each
    EXPECT_EQ(comm->DataLen(), 20480);
    EXPECT_EQ(comm->droppedBytes(), 25000u - 20480u);
    EXPECT_EQ(events, 1);
    const ByteArray got = comm->GetData();
    EXPECT_TRUE(std::equal(got.begin(), got.end(), flood.begin()));
}

TEST_F(CommTest, OpenWhenOpenReturns2AndChangesNothing) {
    openAt9600(3);
    library.clearCalls();
    EXPECT_EQ(comm->OpenComm(7, 300, 1, 2), cComm::AlreadyOpen);
    EXPECT_EQ(comm->portNumber(), 3);
    EXPECT_EQ(comm->baudCode(), 12);
    EXPECT_EQ(comm->stopBitsCode(), 0);
    EXPECT_EQ(comm->parityCode(), 0);
    EXPECT_TRUE(timer.isEnabled());
    EXPECT_TRUE(library.calls().empty());
}

class RateWithoutCode : public CommTest, public testing::WithParamInterface<int> {};

TEST_P(RateWithoutCode, Returns3WithoutCallingTheLibrary) {
    EXPECT_EQ(comm->OpenComm(7, GetParam(), 1, 1), cComm::NoBaudCode);
    EXPECT_FALSE(comm->PortOpen());
    EXPECT_TRUE(library.calls().empty());
    EXPECT_FALSE(timer.isEnabled());
    EXPECT_EQ(comm->portNumber(), 7);
    EXPECT_EQ(comm->stopBitsCode(), 4);
    EXPECT_EQ(comm->parityCode(), 8);
}

INSTANTIATE_TEST_SUITE_P(Rates, RateWithoutCode, testing::Values(43000, 56000, 14400));

TEST_F(CommTest, OutOfRangeStopBitAndParityKeepThePreviousCodes) {
    EXPECT_EQ(comm->OpenComm(1, 9600, 5, 7), cComm::Opened);
    EXPECT_EQ(library.lineMode(1), 3); // 8 data bits, 1 stop bit, no parity
    comm->CloseComm();
    EXPECT_EQ(comm->OpenComm(1, 9600, 1, 2), cComm::Opened);
    EXPECT_EQ(library.lineMode(1), 3 | 4 | 24);
    comm->CloseComm();
    EXPECT_EQ(comm->OpenComm(1, 9600, -1, 3), cComm::Opened);
    EXPECT_EQ(library.lineMode(1), 3 | 4 | 24);
}

TEST_F(CommTest, FailedLibraryOpenReturns1ClosesAndStopsThePoll) {
    openAt9600();
    comm->CloseComm();
    ASSERT_TRUE(timer.isEnabled()); // a close leaves the poll running
    library.clearCalls();
    EXPECT_EQ(comm->OpenComm(2, 9600, 0, 0), cComm::Failed);
    EXPECT_FALSE(comm->PortOpen());
    EXPECT_FALSE(timer.isEnabled());
    const auto closes = library.callsNamed("sio_close");
    ASSERT_EQ(closes.size(), 1u);
    EXPECT_EQ(closes[0].port, 2);
}

class FailingSettingsStep : public CommTest, public testing::WithParamInterface<const char*> {};

TEST_P(FailingSettingsStep, Returns1AndSkipsTheLaterSteps) {
    library.failing = {GetParam()};
    EXPECT_EQ(comm->OpenComm(3, 9600, 0, 0), cComm::Failed);
    EXPECT_FALSE(comm->PortOpen());
    EXPECT_FALSE(library.isOpen(3));
    EXPECT_FALSE(timer.isEnabled());
    const std::vector<std::string> order = {"sio_ioctl", "sio_flowctrl", "sio_DTR", "sio_RTS",
                                            "sio_SetWriteTimeouts"};
    const auto failedAt = std::find(order.begin(), order.end(), GetParam()) - order.begin();
    for (std::size_t i = 0; i < order.size(); ++i) {
        const bool called = !library.callsNamed(order[i]).empty();
        EXPECT_EQ(called, static_cast<long>(i) <= failedAt) << order[i];
    }
}

INSTANTIATE_TEST_SUITE_P(Steps, FailingSettingsStep,
                         testing::Values("sio_ioctl", "sio_flowctrl", "sio_DTR", "sio_RTS"));

TEST_F(CommTest, OpenProgramsTheLineInOrder) {
    EXPECT_EQ(comm->OpenComm(3, 19200, 1, 1), cComm::Opened);
    std::vector<std::string> names;
    for (const auto& call : library.calls()) {
        names.push_back(call.name);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"sio_open", "sio_ioctl", "sio_flowctrl", "sio_DTR",
                                               "sio_RTS", "sio_getbaud", "sio_SetWriteTimeouts"}));
    EXPECT_EQ(library.calls()[1].args, (std::vector<int>{13, 3 | 4 | 8}));
    EXPECT_EQ(library.calls()[2].args, (std::vector<int>{0}));
    EXPECT_EQ(library.calls()[3].args, (std::vector<int>{1}));
    EXPECT_EQ(library.calls()[4].args, (std::vector<int>{1}));
}

TEST_F(CommTest, CloseOnAFreshObjectClosesPort1) {
    comm->CloseComm();
    const auto closes = library.callsNamed("sio_close");
    ASSERT_EQ(closes.size(), 1u);
    EXPECT_EQ(closes[0].port, 1);
    EXPECT_FALSE(comm->PortOpen());
}

TEST_F(CommTest, AfterCloseAnOwedEventStillComes) {
    openAt9600();
    library.deliver(1, bytes({9, 8, 7}));
    clock.advance(50ms);
    comm->CloseComm();
    clock.advance(200ms);
    EXPECT_EQ(events, 1);
    EXPECT_EQ(comm->GetData(), bytes({9, 8, 7}));
}

TEST_F(CommTest, PortListHoldsTheNumbersThatOpenAndClosesAll100) {
    std::vector<std::int32_t> list;
    EXPECT_EQ(comm->GetComPortList(list), 3);
    std::vector<std::int32_t> expected(100, 0);
    expected[0] = 1;
    expected[1] = 3;
    expected[2] = 7;
    EXPECT_EQ(list, expected);
    const auto closes = library.callsNamed("sio_close");
    ASSERT_EQ(closes.size(), 100u);
    for (int n = 1; n <= 100; ++n) {
        EXPECT_EQ(closes[static_cast<std::size_t>(n - 1)].port, n);
    }
}

struct TimeoutCase {
    int rate;
    int writeTimeoutMs;
};
void PrintTo(const TimeoutCase& c, std::ostream* os) {
    *os << c.rate;
}

class SendTimeout : public CommTest, public testing::WithParamInterface<TimeoutCase> {};

TEST_P(SendTimeout, HoldsForTheWriteAndIsPutBack) {
    ASSERT_EQ(comm->OpenComm(1, GetParam().rate, 0, 0), cComm::Opened);
    EXPECT_EQ(library.writeTimeout(1), 100);
    const ByteArray frame = bytes({1, 3, 0, 0x28, 0, 1, 4, 2});
    ByteArray sent;
    QObject::connect(comm.get(), &cComm::OnSend, [&](const ByteArray& b) { sent = b; });
    comm->SendData(frame);
    ASSERT_EQ(library.written().size(), 1u);
    EXPECT_EQ(library.written()[0].second, frame);
    EXPECT_EQ(library.timeoutsAtWrite()[0], GetParam().writeTimeoutMs);
    EXPECT_EQ(library.writeTimeout(1), 100);
    EXPECT_EQ(sent, frame);
}

INSTANTIATE_TEST_SUITE_P(Rates, SendTimeout,
                         testing::Values(TimeoutCase{300, 1707}, TimeoutCase{600, 853},
                                         TimeoutCase{1200, 512}, TimeoutCase{9600, 512},
                                         TimeoutCase{115200, 512}),
                         [](const auto& info) { return std::to_string(info.param.rate); });

TEST_F(CommTest, OpenSetsA100MsWriteTimeoutAtEveryTableRate) {
    for (int rate : {50,   75,   110,  134,   150,   300,   600,    1200,   1800,   2400,
                     4800, 7200, 9600, 19200, 38400, 57600, 115200, 230400, 460800, 921600}) {
        ASSERT_EQ(comm->OpenComm(1, rate, 0, 0), cComm::Opened) << rate;
        EXPECT_EQ(library.writeTimeout(1), 100) << rate;
        comm->CloseComm();
    }
}

TEST_F(CommTest, LibraryReportingNoRateGetsTheFloors) {
    library.reportedBaud = 0;
    openAt9600();
    EXPECT_EQ(library.writeTimeout(1), 100);
    comm->SendData(bytes({1}));
    EXPECT_EQ(library.timeoutsAtWrite()[0], 512);
}

TEST_F(CommTest, SendOnAClosedPortStillRaisesOnSend) {
    int sends = 0;
    QObject::connect(comm.get(), &cComm::OnSend, [&](const ByteArray&) { ++sends; });
    comm->SendData(bytes({1, 2}));
    EXPECT_EQ(sends, 1);
    EXPECT_TRUE(library.written().empty());
}

TEST_F(CommTest, DestructionLeavesTheTimerDisabledAndClosesThePort) {
    openAt9600(3);
    comm.reset();
    EXPECT_FALSE(timer.isEnabled());
    EXPECT_FALSE(library.isOpen(3));
}

} // namespace
