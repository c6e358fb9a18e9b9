// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The exchange alone, on the fake serial library and virtual time: what it
// does with a reply for each pending request, when its reply timer fires, and
// how requests take turns on the line.
#include "console/Exchange.h"
#include "console/PendingRequest.h"
#include "modbus/FrameCodec.h"
#include "support/FakeSerialLibrary.h"
#include "support/QtPrinters.h"
#include "support/VirtualClock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using device::Quantity;
using ReplyDecoder::Field;
using ReplyDecoder::FieldUpdate;

constexpr int kPort = 3;
// Station 1, temperature of channel 1, and a write of station address 5.
const ByteArray kReadFrame = AppendCrc({0x01, 0x03, 0x00, 0x28, 0x00, 0x01});
const ByteArray kWriteFrame = AppendCrc({0x01, 0x06, 0x00, 0x01, 0x00, 0x05});

struct Replied {
    std::vector<FieldUpdate> updates;
    ByteArray reply;
    std::uint64_t atMs;
};

class ExchangeTest : public ::testing::Test {
protected:
    FakeSerialLibrary lib;
    VirtualClock clock;
    Exchange exchange{lib, clock, [this](QObject* parent) {
                          return std::make_unique<VirtualTimer>(clock, parent);
                      }};
    std::vector<Replied> replies;
    std::vector<std::uint64_t> onComm;

    void SetUp() override {
        lib.openable = {kPort};
        exchange.createPort();
        ASSERT_EQ(exchange.port().OpenComm(kPort, 9600, 0, 0), 0);
        QObject::connect(&exchange, &Exchange::replied,
                         [this](const ReplyDecoder::Result& result, const ByteArray& reply) {
                             replies.push_back({result.updates, reply, clock.elapsedMs()});
                         });
        QObject::connect(&exchange.port(), &cComm::OnComm,
                         [this] { onComm.push_back(clock.elapsedMs()); });
    }

    // Steps until the port object has seen the burst end.
    void untilOnComm() {
        const std::size_t seen = onComm.size();
        while (onComm.size() == seen) {
            clock.advance(10ms);
        }
    }
};

TEST_F(ExchangeTest, StartsWithTheReplyTimerStoppedAt300MsAndAWritesPending) {
    EXPECT_FALSE(exchange.replyTimer().isEnabled());
    EXPECT_EQ(exchange.replyTimer().interval(), 300ms);
    EXPECT_EQ(exchange.pollTimer().interval(), 50ms);
    EXPECT_EQ(exchange.pending(), PendingRequest(AwaitLogOnly{}));
}

struct ReplyCase {
    const char* name;
    PendingRequest pending;
    ByteArray reply;
    // Nothing when the reply is not handed over at all.
    std::optional<std::vector<FieldUpdate>> updates;
};

class Replies : public ExchangeTest, public ::testing::WithParamInterface<ReplyCase> {};

TEST_P(Replies, AreDecodedByThePendingRequestAlone) {
    const ReplyCase& c = GetParam();
    exchange.expect(c.pending);
    lib.deliver(kPort, c.reply);
    clock.advance(1000ms);

    if (!c.updates) {
        EXPECT_TRUE(replies.empty());
        return;
    }
    ASSERT_EQ(replies.size(), 1U);
    EXPECT_EQ(replies[0].updates, *c.updates);
    EXPECT_EQ(replies[0].reply, c.reply);
    EXPECT_EQ(exchange.replyBytes(), c.reply);
}

ByteArray Damaged(ByteArray frame) {
    frame.back() ^= 0x01;
    return frame;
}

INSTANTIATE_TEST_SUITE_P(
    Exchange, Replies,
    ::testing::Values(
        ReplyCase{"TemperatureOfChannel1", *device::ReadOne(Quantity::Temperature, 1),
                  AppendCrc({0x01, 0x03, 0x02, 0x00, 0xFD}),
                  std::vector<FieldUpdate>{{Field::CH1, QStringLiteral("25.3")}}},
        ReplyCase{"AllOffsets", device::ReadAll(Quantity::Offset),
                  AppendCrc({0x01, 0x03, 0x08, 0x00, 0x0A, 0xFF, 0xF6, 0x00, 0x00, 0x00, 0x7F}),
                  std::vector<FieldUpdate>{{Field::just1, QStringLiteral("1")},
                                           {Field::just2, QStringLiteral("-1")},
                                           {Field::just3, QStringLiteral("0")},
                                           {Field::just4, QStringLiteral("12.7")}}},
        ReplyCase{"StopBitsIndex", device::ReadAll(Quantity::StopBits),
                  AppendCrc({0x01, 0x03, 0x02, 0x00, 0x02}),
                  std::vector<FieldUpdate>{{Field::usart_stop, QString(), 2}}},
        // Another request's reply is read at the pending request's positions.
        ReplyCase{"AnotherReadsReply", device::ReadAll(Quantity::RandomId),
                  AppendCrc({0x01, 0x03, 0x02, 0x00, 0xFD}),
                  std::vector<FieldUpdate>{{Field::random_ID, QStringLiteral("253")}}},
        ReplyCase{"WriteEchoIsOnlyHandedOverForTheLog", AwaitLogOnly{}, kWriteFrame,
                  std::vector<FieldUpdate>{}},
        ReplyCase{"CodeOfNoReadIsOnlyHandedOverForTheLog", AwaitLogOnly{7},
                  AppendCrc({0x01, 0x03, 0x02, 0x00, 0xFD}), std::vector<FieldUpdate>{}},
        ReplyCase{"WrongCrc", *device::ReadOne(Quantity::Temperature, 1),
                  Damaged(AppendCrc({0x01, 0x03, 0x02, 0x00, 0xFD})), std::nullopt},
        ReplyCase{"OneByte", *device::ReadOne(Quantity::Temperature, 1), ByteArray{0x01},
                  std::nullopt},
        ReplyCase{"WhileAutoFindHoldsTheLine", AwaitAutoFind{},
                  AppendCrc({0x01, 0x03, 0x02, 0x00, 0xFD}), std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ExchangeTest, EachBurstRestartsTheReplyTimerSoThatBurstsMakeOneReply) {
    exchange.expect(*device::ReadOne(Quantity::Temperature, 1));
    const ByteArray reply = AppendCrc({0x01, 0x03, 0x02, 0x00, 0xFD});
    lib.deliver(kPort, ByteArray(reply.begin(), reply.begin() + 3));
    untilOnComm();
    EXPECT_TRUE(exchange.replyTimer().isEnabled());
    // The second burst's silence ends before the first's 300 ms have run.
    clock.advance(50ms);
    lib.deliver(kPort, ByteArray(reply.begin() + 3, reply.end()));
    clock.advance(1000ms);

    ASSERT_EQ(onComm.size(), 2U);
    ASSERT_LT(onComm[1], onComm[0] + 300);
    ASSERT_EQ(replies.size(), 1U);
    EXPECT_EQ(replies[0].reply, reply);
    EXPECT_EQ(replies[0].atMs, onComm[1] + 300);
    EXPECT_FALSE(exchange.replyTimer().isEnabled());
}

TEST_F(ExchangeTest, WhileAutoFindHoldsTheLineABurstLeavesTheReplyTimerAndTheBytesAlone) {
    exchange.expect(AwaitAutoFind{});
    lib.deliver(kPort, AppendCrc({0x01, 0x03, 0x02, 0x00, 0xFD}));
    untilOnComm();
    EXPECT_FALSE(exchange.replyTimer().isEnabled());

    // A tick of the borrowed timer switches it off and takes nothing.
    exchange.replyTimer().setEnabled(true);
    clock.advance(300ms);
    EXPECT_FALSE(exchange.replyTimer().isEnabled());
    EXPECT_GT(exchange.port().DataLen(), 0);
    EXPECT_TRUE(replies.empty());
}

TEST_F(ExchangeTest, SendsOnlyOnAnOpenPortAndTellsAFailedWriteFromAClosedPort) {
    EXPECT_EQ(exchange.send(kReadFrame), Exchange::Sent::Sent);
    ASSERT_EQ(lib.written().size(), 1U);
    EXPECT_EQ(lib.written()[0].second, kReadFrame);

    lib.unplug(kPort);
    EXPECT_EQ(exchange.send(kReadFrame), Exchange::Sent::WriteFailed);

    exchange.closePort();
    lib.clearWritten();
    EXPECT_EQ(exchange.send(kReadFrame), Exchange::Sent::PortClosed);
    EXPECT_TRUE(lib.written().empty());
}

// Presses while the trend shares the line: one request at a time.
class Turns : public ExchangeTest {
protected:
    std::vector<std::uint64_t> sentAt;

    void press(const ByteArray& frame) {
        exchange.line().press([this, frame] {
            exchange.send(frame);
            sentAt.push_back(clock.elapsedMs());
        });
    }
};

TEST_F(Turns, APressWaitsForTheRepliedRequestAndGoesOutWhenItsReplyIsHandled) {
    exchange.line().setSharing(true);
    exchange.expect(*device::ReadOne(Quantity::Temperature, 1));
    press(kReadFrame);
    press(kWriteFrame);
    EXPECT_EQ(lib.written().size(), 1U);

    lib.deliver(kPort, AppendCrc({0x01, 0x03, 0x02, 0x00, 0xFD}));
    clock.advance(1000ms);
    ASSERT_EQ(replies.size(), 1U);
    ASSERT_EQ(sentAt.size(), 2U);
    EXPECT_EQ(sentAt[1], replies[0].atMs);
    EXPECT_EQ(lib.written().back().second, kWriteFrame);
}

TEST_F(Turns, APressBehindAnUnansweredRequestGoesOutWhenTheReplyWaitEnds) {
    exchange.line().setSharing(true);
    press(kReadFrame);
    press(kWriteFrame);
    clock.advance(5000ms);

    // 9600 bit/s, 8N1: 10 bits a character.
    const auto wait = LineShare::ReplyWait(kReadFrame.size(), 9600, 10, Exchange::kReplyWait);
    ASSERT_EQ(sentAt.size(), 2U);
    EXPECT_EQ(sentAt[1] - sentAt[0], static_cast<std::uint64_t>(wait.count()));
}

TEST_F(Turns, WithoutTheTrendAPressGoesOutAtOnceAsTheConsoleAlwaysDid) {
    press(kReadFrame);
    press(kWriteFrame);
    EXPECT_EQ(lib.written().size(), 2U);
}

TEST_F(Turns, ClosingThePortRunsTheWaitingPressesWhichFindItClosed) {
    exchange.line().setSharing(true);
    press(kReadFrame);
    press(kWriteFrame);
    exchange.closePort();
    EXPECT_EQ(sentAt.size(), 2U);
    EXPECT_EQ(lib.written().size(), 1U);
}

// The window's integer codes and the requests they stand for.
struct CodeCase {
    std::int32_t code;
    PendingRequest pending;
};

class PendingCodes : public ::testing::TestWithParam<CodeCase> {};

TEST_P(PendingCodes, NameOneRequestEachWay) {
    const CodeCase& c = GetParam();
    EXPECT_EQ(PendingRequestOf(c.code), c.pending);
    EXPECT_EQ(PendingCmdOf(c.pending), c.code);
}

device::Read One(Quantity quantity, int channel) {
    return *device::ReadOne(quantity, channel);
}

INSTANTIATE_TEST_SUITE_P(
    Exchange, PendingCodes,
    ::testing::Values(
        CodeCase{-1, AwaitAutoFind{}}, CodeCase{0, AwaitLogOnly{}},
        CodeCase{2, One(Quantity::Temperature, 1)}, CodeCase{3, One(Quantity::Temperature, 2)},
        CodeCase{4, One(Quantity::Temperature, 3)}, CodeCase{5, One(Quantity::Temperature, 4)},
        CodeCase{6, device::ReadAll(Quantity::Temperature)},
        CodeCase{8, device::ReadAll(Quantity::RandomId)},
        CodeCase{9, device::ReadAll(Quantity::StationAddress)},
        CodeCase{10, device::ReadAll(Quantity::BaudRate)}, CodeCase{31, One(Quantity::Offset, 1)},
        CodeCase{32, One(Quantity::Offset, 2)}, CodeCase{33, One(Quantity::Offset, 3)},
        CodeCase{34, One(Quantity::Offset, 4)}, CodeCase{35, device::ReadAll(Quantity::Offset)},
        CodeCase{50, device::ReadAll(Quantity::StopBits)},
        CodeCase{51, device::ReadAll(Quantity::Parity)},
        // Numbers that name no read: replies only logged, the number kept.
        CodeCase{1, AwaitLogOnly{1}}, CodeCase{7, AwaitLogOnly{7}}, CodeCase{11, AwaitLogOnly{11}},
        CodeCase{36, AwaitLogOnly{36}}, CodeCase{-2, AwaitLogOnly{-2}},
        CodeCase{INT32_MIN, AwaitLogOnly{INT32_MIN}},
        CodeCase{INT32_MAX, AwaitLogOnly{INT32_MAX}}));

} // namespace
