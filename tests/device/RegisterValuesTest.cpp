// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

// Single registers into readings, writes into frames, and the checks of values
// that a user gives.
#include "DeviceText.h"

#include "device/Readings.h"
#include "device/Requests.h"
#include "device/ValueChecks.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

namespace {

using namespace device;
using Q = Quantity;

struct RegisterCase {
    const char* name;
    Quantity quantity;
    std::uint16_t raw;
    std::int32_t value;
    Status status;
};

TEST(DecodeRegister, GivesEachKindItsValueAndMarks) {
    const RegisterCase cases[] = {
        {"temperature F800 is the error mark", Q::Temperature, 0xF800, -2048, Status::ErrorMark},
        {"temperature F801", Q::Temperature, 0xF801, -2047, Status::Value},
        {"temperature 7FFF", Q::Temperature, 0x7FFF, 32767, Status::Value},
        {"offset F800 is a number", Q::Offset, 0xF800, -2048, Status::Value},
        {"offset FFFD", Q::Offset, 0xFFFD, -3, Status::Value},
        {"random ID FFFF is unsigned", Q::RandomId, 0xFFFF, 65535, Status::Value},
        {"station address 8000 is unsigned", Q::StationAddress, 0x8000, 32768, Status::Value},
        {"baud 43000 is in the list", Q::BaudRate, 0x0008, 8, Status::Value},
        {"baud 115200, the last", Q::BaudRate, 0x000B, 11, Status::Value},
        {"baud 0C is beyond the list", Q::BaudRate, 0x000C, 12, Status::NotInList},
        {"baud index is the low byte alone", Q::BaudRate, 0x0105, 5, Status::Value},
        {"stop bits 2.0", Q::StopBits, 0x0002, 2, Status::Value},
        {"stop bits 03 is beyond the list", Q::StopBits, 0x0003, 3, Status::NotInList},
        {"parity FF is beyond the list", Q::Parity, 0x00FF, 255, Status::NotInList},
    };
    for (const RegisterCase& c : cases) {
        SCOPED_TRACE(c.name);
        const Reading reading = DecodeRegister(c.quantity, 1, c.raw);
        EXPECT_EQ(reading.raw, c.raw);
        EXPECT_EQ(reading.value, c.value);
        EXPECT_EQ(reading.status, c.status);
    }
    EXPECT_DOUBLE_EQ(DecodeRegister(Q::Temperature, 1, 0x00FD).degrees(), 25.3);
    EXPECT_DOUBLE_EQ(DecodeRegister(Q::Offset, 1, 0xFFF1).degrees(), -1.5);
}

TEST(DecodeRegisters, NumbersTheChannelsFromTheFirstAndStopsAtTheLast) {
    const std::array<std::uint16_t, 3> values = {1, 0xF800, 3};
    const std::vector<Reading> readings = DecodeRegisters(Q::Temperature, 3, values);
    ASSERT_EQ(readings.size(), 2U);
    EXPECT_EQ(readings[0].channel, 3);
    EXPECT_EQ(readings[0].value, 1);
    EXPECT_EQ(readings[1].channel, 4);
    EXPECT_EQ(readings[1].status, Status::ErrorMark);
    EXPECT_TRUE(DecodeRegisters(Q::Temperature, 1, {}).empty());
    EXPECT_TRUE(DecodeRegisters(Q::Temperature, 0, std::array<std::uint16_t, 1>{7}).empty());
}

struct WriteCase {
    const char* name;
    std::uint8_t station;
    Quantity quantity;
    int channel;
    std::uint16_t value;
    const char* request; // without CRC; nullptr when there is no such write
};

TEST(WriteFrame, SendsFunction06ToTheQuantitysRegister) {
    const WriteCase cases[] = {
        {"offset 1 of -0.3", 1, Q::Offset, 1, 0xFFFD, "01 06 01 F4 FF FD"},
        {"offset 2 of 1.25", 1, Q::Offset, 2, 0x000C, "01 06 01 F5 00 0C"},
        {"offset 3 of 12.7", 1, Q::Offset, 3, 0x007F, "01 06 01 F6 00 7F"},
        {"offset 4 of -1.5", 1, Q::Offset, 4, 0xFFF1, "01 06 01 F7 FF F1"},
        {"station address 5 by broadcast", 0, Q::StationAddress, 1, 5, "00 06 00 01 00 05"},
        {"station address 256", 1, Q::StationAddress, 1, 256, "01 06 00 01 01 00"},
        {"baud 9600", 0x2C, Q::BaudRate, 1, 5, "2C 06 00 03 00 05"},
        {"stop bits 2.0", 1, Q::StopBits, 1, 2, "01 06 00 08 00 02"},
        {"parity ODD", 1, Q::Parity, 1, 1, "01 06 00 09 00 01"},
        {"temperature is not written", 1, Q::Temperature, 1, 0, nullptr},
        {"random ID is not written", 1, Q::RandomId, 1, 0, nullptr},
        {"offset 5 does not exist", 1, Q::Offset, 5, 0, nullptr},
        {"offset 0 does not exist", 1, Q::Offset, 0, 0, nullptr},
        {"baud has one register", 1, Q::BaudRate, 2, 5, nullptr},
    };
    for (const WriteCase& c : cases) {
        SCOPED_TRACE(c.name);
        const auto frame = WriteFrame(c.station, c.quantity, c.channel, c.value);
        if (c.request == nullptr) {
            EXPECT_EQ(frame, std::nullopt);
        } else {
            ASSERT_TRUE(frame);
            EXPECT_EQ(GetHEXString(*frame), GetHEXString(Framed(c.request)));
        }
    }
}

TEST(WriteAllFrame, SendsEveryOffsetChannelOneFirst) {
    const std::array<std::uint16_t, 4> offsets = {10, 0xFFF6, 0, 127};
    const auto frame = WriteAllFrame(1, Q::Offset, offsets);
    ASSERT_TRUE(frame);
    EXPECT_EQ(GetHEXString(*frame),
              GetHEXString(Framed("01 10 01 F4 00 04 08 00 0A FF F6 00 00 00 7F")));
    EXPECT_EQ(frame->size(), 17U);

    const std::array<std::uint16_t, 3> three = {1, 2, 3};
    EXPECT_EQ(WriteAllFrame(1, Q::Offset, three), std::nullopt);
    EXPECT_EQ(WriteAllFrame(1, Q::Temperature, offsets), std::nullopt);
    EXPECT_EQ(WriteAllFrame(1, Q::StationAddress, std::array<std::uint16_t, 1>{5}), std::nullopt);
}

TEST(FixedFrames, RestartAndProbe) {
    EXPECT_EQ(GetHEXString(RestartFrame(1)), GetHEXString(Framed("01 06 00 25 5A A5")));
    EXPECT_EQ(GetHEXString(ProbeFrame()), "00 03 00 00 00 05 84 18");
    EXPECT_EQ(GetHEXString(ProbeRequest()), "00 03 00 00 00 05");
    EXPECT_EQ(GetHEXString(ReadFrame(1, *ReadOne(Q::Temperature, 1))), "01 03 00 28 00 01 04 02");
}

struct RangeCase {
    Quantity quantity;
    std::int32_t value;
    bool inRange;
};

TEST(InModuleRange, IsTheModulesOwnRangeForEachWrittenQuantity) {
    const RangeCase cases[] = {
        {Q::Offset, -128, true},        {Q::Offset, 127, true},
        {Q::Offset, -129, false},       {Q::Offset, 128, false},
        {Q::StationAddress, 0, true},   {Q::StationAddress, 65535, true},
        {Q::StationAddress, -1, false}, {Q::StationAddress, 65536, false},
        {Q::BaudRate, 0, true},         {Q::BaudRate, 11, true},
        {Q::BaudRate, 12, false},       {Q::BaudRate, -1, false},
        {Q::StopBits, 2, true},         {Q::StopBits, 3, false},
        {Q::Parity, 2, true},           {Q::Parity, 3, false},
        {Q::Temperature, 0, false},     {Q::RandomId, 0, false},
    };
    for (const RangeCase& c : cases) {
        SCOPED_TRACE(std::string(Info(c.quantity).name) + " " + std::to_string(c.value));
        EXPECT_EQ(InModuleRange(c.quantity, c.value), c.inRange);
        EXPECT_EQ(RegisterValue(c.quantity, c.value).has_value(), c.inRange);
    }
    EXPECT_EQ(RegisterValue(Q::Offset, -3), std::optional<std::uint16_t>(0xFFFD));
    EXPECT_EQ(RegisterValue(Q::StationAddress, 65535), std::optional<std::uint16_t>(0xFFFF));
}

struct ListCase {
    Quantity quantity;
    const char* text;
    std::optional<std::int32_t> index;
};

TEST(ListIndex, FindsAnEntryByItsTextItsCaseOrItsNumber) {
    const ListCase cases[] = {
        {Q::BaudRate, "300", 0},     {Q::BaudRate, "9600", 5},     {Q::BaudRate, "43000", 8},
        {Q::BaudRate, "115200", 11}, {Q::BaudRate, "9601", {}},    {Q::BaudRate, "", {}},
        {Q::BaudRate, " 9600", {}},  {Q::BaudRate, "fast", {}},    {Q::StopBits, "1", 0},
        {Q::StopBits, "1.0", 0},     {Q::StopBits, "1.5", 1},      {Q::StopBits, "2", 2},
        {Q::StopBits, "2.0", 2},     {Q::StopBits, "3", {}},       {Q::Parity, "NONE", 0},
        {Q::Parity, "odd", 1},       {Q::Parity, "Even", 2},       {Q::Parity, "E", {}},
        {Q::Temperature, "1", {}},   {Q::StationAddress, "1", {}},
    };
    for (const ListCase& c : cases) {
        SCOPED_TRACE(std::string(Info(c.quantity).name) + " '" + c.text + "'");
        EXPECT_EQ(ListIndex(c.quantity, c.text), c.index);
    }
}

TEST(ListText, NamesTheEntriesOfTheModulesLists) {
    EXPECT_EQ(ListText(Q::BaudRate, 0), "300");
    EXPECT_EQ(ListText(Q::BaudRate, 11), "115200");
    EXPECT_EQ(ListText(Q::BaudRate, 12), std::nullopt);
    EXPECT_EQ(ListText(Q::BaudRate, -1), std::nullopt);
    EXPECT_EQ(ListText(Q::StopBits, 1), "1.5");
    EXPECT_EQ(ListText(Q::Parity, 2), "EVEN");
    EXPECT_EQ(ListText(Q::Temperature, 0), std::nullopt);
}

TEST(PcBaudIndex, Turns43000And56000Into9600AndKeepsEveryOtherIndex) {
    for (std::int32_t index = -1; index <= 12; ++index) {
        SCOPED_TRACE(index);
        EXPECT_EQ(PcBaudIndex(index), index == 8 || index == 9 ? 5 : index);
    }
}

TEST(PcLineRates, AreTheModuleRatesThatAPcLineRuns) {
    const std::vector<int> expected{300, 600, 1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200};
    EXPECT_EQ(std::vector<int>(PcLineRates().begin(), PcLineRates().end()), expected);
    EXPECT_TRUE(PcLineRuns(115200));
    EXPECT_FALSE(PcLineRuns(43000));
    EXPECT_FALSE(PcLineRuns(56000));
    EXPECT_FALSE(PcLineRuns(14400));
}

} // namespace
