// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

// Every quantity of the module: the request of each read, byte for byte, and the
// decoding of a known reply, of a short one and of an exception reply.
#include "DeviceText.h"

#include "device/Readings.h"
#include "device/Requests.h"
#include "support/QuantityNames.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace device {

void PrintTo(const Reading& r, std::ostream* os) {
    *os << Info(r.quantity).name << " ch" << r.channel << " raw " << r.raw << " value " << r.value
        << " status " << static_cast<int>(r.status);
}

} // namespace device

namespace {

using namespace device;

struct ReadCase {
    const char* name;
    Read read;
    const char* request; // station 1, without CRC
    const char* reply;   // without CRC
    std::vector<Reading> readings;
};

void PrintTo(const ReadCase& c, std::ostream* os) {
    *os << c.name;
}

Read One(Quantity q, int channel) {
    return *ReadOne(q, channel);
}

using Q = Quantity;
constexpr Status kValue = Status::Value;

const ReadCase kReads[] = {
    {"Temperature1",
     One(Q::Temperature, 1),
     "01 03 00 28 00 01",
     "01 03 02 00 FD",
     {{Q::Temperature, 1, 0x00FD, 253, kValue}}},
    {"Temperature2",
     One(Q::Temperature, 2),
     "01 03 00 29 00 01",
     "01 03 02 F8 00",
     {{Q::Temperature, 2, 0xF800, -2048, Status::ErrorMark}}},
    {"Temperature3",
     One(Q::Temperature, 3),
     "01 03 00 2A 00 01",
     "01 03 02 F8 01",
     {{Q::Temperature, 3, 0xF801, -2047, kValue}}},
    {"Temperature4",
     One(Q::Temperature, 4),
     "01 03 00 2B 00 01",
     "01 03 02 FF F1",
     {{Q::Temperature, 4, 0xFFF1, -15, kValue}}},
    {"AllTemperatures",
     ReadAll(Q::Temperature),
     "01 03 00 28 00 04",
     "01 03 08 00 FD 00 FA F8 00 00 05",
     {{Q::Temperature, 1, 0x00FD, 253, kValue},
      {Q::Temperature, 2, 0x00FA, 250, kValue},
      {Q::Temperature, 3, 0xF800, -2048, Status::ErrorMark},
      {Q::Temperature, 4, 0x0005, 5, kValue}}},
    {"RandomId",
     One(Q::RandomId, 1),
     "01 03 00 21 00 01",
     "01 03 02 FF FF",
     {{Q::RandomId, 1, 0xFFFF, 65535, kValue}}},
    {"StationAddress",
     One(Q::StationAddress, 1),
     "01 03 00 01 00 01",
     "01 03 02 00 05",
     {{Q::StationAddress, 1, 0x0005, 5, kValue}}},
    {"BaudRate",
     One(Q::BaudRate, 1),
     "01 03 00 03 00 01",
     "01 03 02 00 05",
     {{Q::BaudRate, 1, 0x0005, 5, kValue}}},
    {"Offset1",
     One(Q::Offset, 1),
     "01 03 01 F4 00 01",
     "01 03 02 F8 00",
     {{Q::Offset, 1, 0xF800, -2048, kValue}}},
    {"Offset2",
     One(Q::Offset, 2),
     "01 03 01 F5 00 01",
     "01 03 02 00 7F",
     {{Q::Offset, 2, 0x007F, 127, kValue}}},
    {"Offset3",
     One(Q::Offset, 3),
     "01 03 01 F6 00 01",
     "01 03 02 FF 80",
     {{Q::Offset, 3, 0xFF80, -128, kValue}}},
    {"Offset4",
     One(Q::Offset, 4),
     "01 03 01 F7 00 01",
     "01 03 02 00 00",
     {{Q::Offset, 4, 0x0000, 0, kValue}}},
    {"AllOffsets",
     ReadAll(Q::Offset),
     "01 03 01 F4 00 04",
     "01 03 08 00 0A FF F6 00 00 00 7F",
     {{Q::Offset, 1, 0x000A, 10, kValue},
      {Q::Offset, 2, 0xFFF6, -10, kValue},
      {Q::Offset, 3, 0x0000, 0, kValue},
      {Q::Offset, 4, 0x007F, 127, kValue}}},
    {"StopBits",
     One(Q::StopBits, 1),
     "01 03 00 08 00 01",
     "01 03 02 00 02",
     {{Q::StopBits, 1, 0x0002, 2, kValue}}},
    {"Parity",
     One(Q::Parity, 1),
     "01 03 00 09 00 01",
     "01 03 02 00 01",
     {{Q::Parity, 1, 0x0001, 1, kValue}}},
};

class EveryRead : public testing::TestWithParam<ReadCase> {};

TEST_P(EveryRead, SendsItsRequestBytes) {
    const ReadCase& c = GetParam();
    EXPECT_EQ(GetHEXString(ReadFrame(1, c.read)), GetHEXString(Framed(c.request)));
}

TEST_P(EveryRead, DecodesAKnownReply) {
    const ReadCase& c = GetParam();
    const ReplyDecode byRead = DecodeReply(c.read, Framed(c.reply));
    EXPECT_TRUE(byRead.framed);
    EXPECT_FALSE(byRead.exception);
    EXPECT_EQ(byRead.readings, c.readings);
}

TEST_P(EveryRead, DecodesOfAShortReplyOnlyTheWholeRegistersItCarries) {
    const ReadCase& c = GetParam();
    // The last data byte lost: the byte count promises more than the reply holds.
    ByteArray reply = Hex(c.reply);
    reply.pop_back();
    const ReplyDecode decoded = DecodeReply(c.read, AppendCrc(reply));
    EXPECT_TRUE(decoded.framed);
    const std::vector<Reading> whole(c.readings.begin(), c.readings.end() - 1);
    EXPECT_EQ(decoded.readings, whole);
}

TEST_P(EveryRead, TakesAnExceptionReplyAsARefusalWithoutReadings) {
    const ReadCase& c = GetParam();
    const ReplyDecode decoded = DecodeReply(c.read, Framed("01 83 02"));
    EXPECT_TRUE(decoded.framed);
    EXPECT_EQ(decoded.exception, std::optional<std::uint8_t>(2));
    EXPECT_TRUE(decoded.readings.empty());
}

TEST_P(EveryRead, IgnoresAReplyWithAWrongCrc) {
    const ReadCase& c = GetParam();
    ByteArray reply = Framed(c.reply);
    reply.back() ^= 0x01;
    const ReplyDecode decoded = DecodeReply(c.read, reply);
    EXPECT_FALSE(decoded.framed);
    EXPECT_TRUE(decoded.readings.empty());
}

INSTANTIATE_TEST_SUITE_P(Device, EveryRead, testing::ValuesIn(kReads),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(QuantityTable, EveryQuantityIsReadAndEveryReadIsInTheTable) {
    std::vector<Read> reads;
    for (const QuantityInfo& row : kQuantities) {
        SCOPED_TRACE(std::string(row.name));
        EXPECT_EQ(&Info(row.key), &row);
        EXPECT_EQ(QuantityNamed(row.name), row.key);
        for (int channel = 1; channel <= row.channels; ++channel) {
            reads.push_back(*ReadOne(row.key, channel));
        }
        if (row.channels > 1) {
            reads.push_back(ReadAll(row.key));
        }
    }
    ASSERT_EQ(reads.size(), std::size(kReads));
    for (const ReadCase& c : kReads) {
        EXPECT_EQ(std::count(reads.begin(), reads.end(), c.read), 1) << c.name;
    }
    EXPECT_EQ(QuantityNamed("humidity"), std::nullopt);
}

TEST(QuantityTable, ChannelsOutsideAQuantityAreNoRead) {
    EXPECT_EQ(ReadOne(Quantity::Temperature, 0), std::nullopt);
    EXPECT_EQ(ReadOne(Quantity::Temperature, 5), std::nullopt);
    EXPECT_EQ(ReadOne(Quantity::BaudRate, 2), std::nullopt);
    EXPECT_EQ(ReadAll(Quantity::BaudRate), *ReadOne(Quantity::BaudRate, 1));
}

TEST(DecodeFrame, TestsTheFrameAndTheRefusalButReadsNothing) {
    const ReplyDecode sound = DecodeFrame(Framed("01 03 02 00 FD"));
    EXPECT_TRUE(sound.framed);
    EXPECT_FALSE(sound.exception);
    EXPECT_TRUE(sound.readings.empty());
    EXPECT_EQ(DecodeFrame(Framed("01 86 02")).exception, std::optional<std::uint8_t>(2));
    ByteArray damaged = Framed("01 06 00 01 00 05");
    damaged.back() ^= 0x01;
    EXPECT_FALSE(DecodeFrame(damaged).framed);
}

struct FrameTestCase {
    const char* name;
    ByteArray reply;
    bool framed;
    std::size_t readings;
};

TEST(ReplyFrames, NeedThreeBytesAndARightCrc) {
    const FrameTestCase cases[] = {
        {"empty", {}, false, 0},
        {"one byte", Hex("01"), false, 0},
        {"two bytes", Hex("FF FF"), false, 0},
        {"a byte and its CRC", Framed("01"), true, 0},
        {"exception without its code", Framed("01 83"), true, 0},
        {"no byte count", Framed("01 03"), true, 0},
        {"no data", Framed("01 03 02"), true, 0},
        {"temperature reply", Hex("01 03 02 00 FD 79 C5"), true, 1},
        {"swapped CRC", Hex("01 03 02 00 FD C5 79"), false, 0},
    };
    for (const FrameTestCase& c : cases) {
        SCOPED_TRACE(c.name);
        const ReplyDecode decoded = DecodeReply(*ReadOne(Quantity::Temperature, 1), c.reply);
        EXPECT_EQ(decoded.framed, c.framed);
        EXPECT_FALSE(decoded.exception);
        EXPECT_EQ(decoded.readings.size(), c.readings);
    }
}

TEST(ReplyFrames, AByteCountBelowTheDataBytesLimitsTheReadings) {
    const ReplyDecode decoded =
        DecodeReply(ReadAll(Quantity::Temperature), Framed("01 03 04 00 01 00 02 00 03 00 04"));
    EXPECT_EQ(decoded.readings, (std::vector<Reading>{{Quantity::Temperature, 1, 1, 1, kValue},
                                                      {Quantity::Temperature, 2, 2, 2, kValue}}));
}

TEST(ReplyFrames, MoreRegistersThanAskedAreLeftOut) {
    const ReplyDecode decoded =
        DecodeReply(*ReadOne(Quantity::Offset, 2), Framed("01 03 04 00 01 00 02"));
    EXPECT_EQ(decoded.readings, (std::vector<Reading>{{Quantity::Offset, 2, 1, 1, kValue}}));
}

} // namespace
