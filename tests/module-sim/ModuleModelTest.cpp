// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "modulesim/ModuleModel.h"

#include "support/ModuleSimTesting.h"

#include <gtest/gtest.h>

#include <chrono>
#include <set>

namespace modulesim {
namespace {

using test::withCrc;

Bytes withoutCrc(const Bytes& frame) {
    return Bytes(frame.begin(), frame.end() - 2);
}

// ---- Reads with the default configuration ---------------------------------------------

struct ReadCase {
    const char* name;
    Bytes request; // without CRC
    Bytes reply;   // without CRC
};

class ModuleSimModelRead : public ::testing::TestWithParam<ReadCase> {};

TEST_P(ModuleSimModelRead, RepliesWithRegisterValues) {
    ModuleModel model;
    Bytes request = GetParam().request;
    appendCrc(request);
    const auto reply = model.handleRequest(request);
    ASSERT_TRUE(reply.has_value());
    EXPECT_TRUE(hasValidCrc(*reply));
    EXPECT_EQ(toHex(withoutCrc(*reply)), toHex(GetParam().reply));
}

INSTANTIATE_TEST_SUITE_P(
    Registers, ModuleSimModelRead,
    ::testing::Values(
        ReadCase{"AllTemperatures",
                 {0x01, 0x03, 0x00, 0x28, 0x00, 0x04},
                 {0x01, 0x03, 0x08, 0x00, 0xFD, 0xFF, 0xF1, 0x00, 0x00, 0x03, 0xE8}},
        ReadCase{"NegativeTemperature",
                 {0x01, 0x03, 0x00, 0x29, 0x00, 0x01},
                 {0x01, 0x03, 0x02, 0xFF, 0xF1}},
        ReadCase{"LastTemperature",
                 {0x01, 0x03, 0x00, 0x2B, 0x00, 0x01},
                 {0x01, 0x03, 0x02, 0x03, 0xE8}},
        ReadCase{"RandomId", {0x01, 0x03, 0x00, 0x21, 0x00, 0x01}, {0x01, 0x03, 0x02, 0x12, 0x34}},
        ReadCase{
            "StationAddress", {0x01, 0x03, 0x00, 0x01, 0x00, 0x01}, {0x01, 0x03, 0x02, 0x00, 0x01}},
        ReadCase{"BaudIndex", {0x01, 0x03, 0x00, 0x03, 0x00, 0x01}, {0x01, 0x03, 0x02, 0x00, 0x05}},
        ReadCase{"StopAndParity",
                 {0x01, 0x03, 0x00, 0x08, 0x00, 0x02},
                 {0x01, 0x03, 0x04, 0x00, 0x00, 0x00, 0x00}},
        ReadCase{"AllOffsets",
                 {0x01, 0x03, 0x01, 0xF4, 0x00, 0x04},
                 {0x01, 0x03, 0x08, 0, 0, 0, 0, 0, 0, 0, 0}},
        ReadCase{"RestartRegisterReadsZero",
                 {0x01, 0x03, 0x00, 0x25, 0x00, 0x01},
                 {0x01, 0x03, 0x02, 0x00, 0x00}},
        // The console's auto-find probe: reserved 0x0000, 0x0002, 0x0004 read 0.
        ReadCase{"BroadcastProbe",
                 {0x00, 0x03, 0x00, 0x00, 0x00, 0x05},
                 {0x00, 0x03, 0x0A, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x05, 0x00, 0x00}},
        ReadCase{"BroadcastReplyCarriesAddressZero",
                 {0x00, 0x03, 0x00, 0x28, 0x00, 0x01},
                 {0x00, 0x03, 0x02, 0x00, 0xFD}}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Exceptions -------------------------------------------------------------------------

struct ExceptionCase {
    const char* name;
    Bytes request; // without CRC
    ExceptionCode code;
};

class ModuleSimModelException : public ::testing::TestWithParam<ExceptionCase> {};

TEST_P(ModuleSimModelException, RefusesWithCodeAndChangesNothing) {
    ModuleModel model;
    const ModuleModel before = model;
    Bytes request = GetParam().request;
    appendCrc(request);
    const auto reply = model.handleRequest(request);
    ASSERT_TRUE(reply.has_value());
    const Bytes expected{request[0], static_cast<std::uint8_t>(request[1] | 0x80),
                         static_cast<std::uint8_t>(GetParam().code)};
    EXPECT_EQ(toHex(withoutCrc(*reply)), toHex(expected));
    EXPECT_TRUE(hasValidCrc(*reply));
    for (int ch = 0; ch < kChannelCount; ++ch) {
        EXPECT_EQ(model.offset(ch), before.offset(ch));
    }
    EXPECT_EQ(model.configuredLine(), before.configuredLine());
    EXPECT_EQ(model.activeLine(), before.activeLine());
    EXPECT_EQ(model.restartCount(), 0);
}

constexpr auto kFunction = ExceptionCode::IllegalFunction;
constexpr auto kAddress = ExceptionCode::IllegalDataAddress;
constexpr auto kValue = ExceptionCode::IllegalDataValue;

INSTANTIATE_TEST_SUITE_P(
    Requests, ModuleSimModelException,
    ::testing::Values(
        ExceptionCase{"ReadInputRegisters", {0x01, 0x04, 0x00, 0x28, 0x00, 0x01}, kFunction},
        ExceptionCase{"UnknownShortFunction", {0x01, 0x41}, kFunction},
        ExceptionCase{"BroadcastUnknownFunction", {0x00, 0x2B, 0x0E, 0x01, 0x00}, kFunction},
        ExceptionCase{"ReadUnheldRegister", {0x01, 0x03, 0x00, 0x05, 0x00, 0x01}, kAddress},
        ExceptionCase{"ReadAcrossHoleAfterId", {0x01, 0x03, 0x00, 0x21, 0x00, 0x02}, kAddress},
        ExceptionCase{"ReadHoleBeforeTemperatures", {0x01, 0x03, 0x00, 0x27, 0x00, 0x02}, kAddress},
        ExceptionCase{"ReadPastLastOffset", {0x01, 0x03, 0x01, 0xF4, 0x00, 0x05}, kAddress},
        ExceptionCase{"ReadPastAddressSpace", {0x01, 0x03, 0xFF, 0xFF, 0x00, 0x02}, kAddress},
        ExceptionCase{"ReadCountZero", {0x01, 0x03, 0x00, 0x28, 0x00, 0x00}, kValue},
        ExceptionCase{"ReadCount126", {0x01, 0x03, 0x00, 0x00, 0x00, 0x7E}, kValue},
        ExceptionCase{"ReadWithExtraByte", {0x01, 0x03, 0x00, 0x28, 0x00, 0x01, 0x00}, kValue},
        ExceptionCase{"WriteTemperature", {0x01, 0x06, 0x00, 0x28, 0x00, 0x07}, kAddress},
        ExceptionCase{"WriteRandomId", {0x01, 0x06, 0x00, 0x21, 0x00, 0x07}, kAddress},
        ExceptionCase{"WriteReservedRegister", {0x01, 0x06, 0x00, 0x00, 0x00, 0x00}, kAddress},
        ExceptionCase{"WriteUnheldRegister", {0x01, 0x06, 0x00, 0x30, 0x00, 0x00}, kAddress},
        ExceptionCase{"OffsetAbove127", {0x01, 0x06, 0x01, 0xF4, 0x00, 0x80}, kValue},
        ExceptionCase{"OffsetBelowMinus128", {0x01, 0x06, 0x01, 0xF7, 0xFF, 0x7F}, kValue},
        ExceptionCase{"BaudIndex12", {0x01, 0x06, 0x00, 0x03, 0x00, 0x0C}, kValue},
        ExceptionCase{"StopBitIndex3", {0x01, 0x06, 0x00, 0x08, 0x00, 0x03}, kValue},
        ExceptionCase{"ParityIndex3", {0x01, 0x06, 0x00, 0x09, 0x00, 0x03}, kValue},
        ExceptionCase{"IndexWithHighByteSet", {0x01, 0x06, 0x00, 0x09, 0x01, 0x00}, kValue},
        ExceptionCase{"StationAddressZero", {0x01, 0x06, 0x00, 0x01, 0x00, 0x00}, kValue},
        ExceptionCase{"StationAddress248", {0x01, 0x06, 0x00, 0x01, 0x00, 0xF8}, kValue},
        ExceptionCase{"RestartWithWrongCode", {0x01, 0x06, 0x00, 0x25, 0xA5, 0x5A}, kValue},
        ExceptionCase{"WriteSingleShort", {0x01, 0x06, 0x01, 0xF4, 0x00}, kValue},
        ExceptionCase{"WriteMultipleByteCountMismatch",
                      {0x01, 0x10, 0x01, 0xF4, 0x00, 0x02, 0x02, 0x00, 0x01},
                      kValue},
        ExceptionCase{"WriteMultipleCountZero", {0x01, 0x10, 0x01, 0xF4, 0x00, 0x00, 0x00}, kValue},
        ExceptionCase{"WriteMultipleMissingData",
                      {0x01, 0x10, 0x01, 0xF4, 0x00, 0x02, 0x04, 0x00, 0x01},
                      kValue},
        // All or nothing: the first two values are fine but must not be written.
        ExceptionCase{"WriteMultipleOneOffsetOutOfRange",
                      {0x01, 0x10, 0x01, 0xF4, 0x00, 0x04, 0x08, 0x00, 0x01, 0x00, 0x02, 0x00, 0x80,
                       0x00, 0x03},
                      kValue},
        ExceptionCase{"WriteMultipleIntoTemperatures",
                      {0x01, 0x10, 0x00, 0x27, 0x00, 0x02, 0x04, 0x00, 0x01, 0x00, 0x02},
                      kAddress},
        ExceptionCase{"WriteMultipleRestartWrongCode",
                      {0x01, 0x10, 0x00, 0x25, 0x00, 0x01, 0x02, 0x12, 0x34},
                      kValue}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Requests it does not answer --------------------------------------------------------

struct IgnoredCase {
    const char* name;
    Bytes frame; // complete, CRC included
};

class ModuleSimModelIgnored : public ::testing::TestWithParam<IgnoredCase> {};

TEST_P(ModuleSimModelIgnored, GivesNoReply) {
    ModuleModel model;
    EXPECT_FALSE(model.handleRequest(GetParam().frame).has_value());
}

INSTANTIATE_TEST_SUITE_P(
    Frames, ModuleSimModelIgnored,
    ::testing::Values(IgnoredCase{"WrongCrc", {0x01, 0x03, 0x00, 0x28, 0x00, 0x01, 0x04, 0x03}},
                      IgnoredCase{"SwappedCrcBytes",
                                  {0x01, 0x03, 0x00, 0x28, 0x00, 0x01, 0x02, 0x04}},
                      IgnoredCase{"OtherStation", withCrc({0x02, 0x03, 0x00, 0x28, 0x00, 0x01})},
                      IgnoredCase{"NoFunction", withCrc({0x01})}, IgnoredCase{"Empty", {}}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Writes that are accepted -----------------------------------------------------------

struct WriteCase {
    const char* name;
    std::uint16_t address;
    std::uint16_t value;
};

class ModuleSimModelWrite : public ::testing::TestWithParam<WriteCase> {};

TEST_P(ModuleSimModelWrite, EchoesRequestAndReadsBack) {
    ModuleModel model;
    const auto [name, address, value] = GetParam();
    const Bytes request =
        withCrc({0x01, 0x06, static_cast<std::uint8_t>(address >> 8),
                 static_cast<std::uint8_t>(address & 0xFF), static_cast<std::uint8_t>(value >> 8),
                 static_cast<std::uint8_t>(value & 0xFF)});
    EXPECT_EQ(model.handleRequest(request), request);
    EXPECT_EQ(model.readRegister(address), value);
}

INSTANTIATE_TEST_SUITE_P(Boundaries, ModuleSimModelWrite,
                         ::testing::Values(WriteCase{"OffsetMinus128", 0x01F4, 0xFF80},
                                           WriteCase{"Offset127", 0x01F7, 0x007F},
                                           WriteCase{"BaudIndex11", 0x0003, 11},
                                           WriteCase{"StopBitIndex2", 0x0008, 2},
                                           WriteCase{"ParityIndex2", 0x0009, 2},
                                           WriteCase{"StationAddress247", 0x0001, 247}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ModuleSimModelOffsets, WriteAllFourAtOnce) {
    ModuleModel model;
    const auto reply = model.handleRequest(withCrc({0x01, 0x10, 0x01, 0xF4, 0x00, 0x04, 0x08, 0xFF,
                                                    0x80, 0x00, 0x7F, 0xFF, 0xFB, 0x00, 0x0A}));
    EXPECT_EQ(reply, withCrc({0x01, 0x10, 0x01, 0xF4, 0x00, 0x04}));
    EXPECT_EQ(model.offset(0), -128);
    EXPECT_EQ(model.offset(1), 127);
    EXPECT_EQ(model.offset(2), -5);
    EXPECT_EQ(model.offset(3), 10);
}

TEST(ModuleSimModelOffsets, ReportedTemperatureIsBasePlusOffsetExceptInError) {
    ModuleConfig config;
    config.temperatures = {253, std::nullopt, -2000, 32700};
    config.offsets = {-5, 127, -48, 127};
    ModuleModel model(config);
    EXPECT_EQ(model.reportedTemperature(0), 248);
    EXPECT_EQ(model.reportedTemperature(1), kChannelError);
    EXPECT_EQ(model.reportedTemperature(2), -2048);
    EXPECT_EQ(model.reportedTemperature(3), 32767); // clamped, never wraps negative

    model.setBaseTemperature(0, std::nullopt);
    EXPECT_EQ(model.handleRequest(withCrc({0x01, 0x03, 0x00, 0x28, 0x00, 0x01})),
              withCrc({0x01, 0x03, 0x02, 0xF8, 0x00}));
}

// ---- Restart: new line settings take effect only then ----------------------------------

class ModuleSimModelRestart : public ::testing::Test {
protected:
    Bytes write(std::uint8_t station, std::uint16_t address, std::uint16_t value) {
        const Bytes request = withCrc({station, 0x06, static_cast<std::uint8_t>(address >> 8),
                                       static_cast<std::uint8_t>(address & 0xFF),
                                       static_cast<std::uint8_t>(value >> 8),
                                       static_cast<std::uint8_t>(value & 0xFF)});
        const auto reply = model.handleRequest(request);
        EXPECT_EQ(reply, request) << "write of " << address << " not echoed";
        return request;
    }

    void configureNewLine(std::uint8_t station) {
        write(station, reg::kStationAddress, 7);
        write(station, reg::kBaudIndex, 7);
        write(station, reg::kStopBitIndex, 2);
        write(station, reg::kParityIndex, 1);
    }

    bool answers(std::uint8_t station) {
        return model.handleRequest(withCrc({station, 0x03, 0x00, 0x28, 0x00, 0x01})).has_value();
    }

    ModuleModel model;
    const LineSettings kOld{};
    const LineSettings kNew{7, 7, 2, 1};
};

TEST_F(ModuleSimModelRestart, WritesShowAtOnceButLineWaitsForRestart) {
    configureNewLine(1);
    EXPECT_EQ(model.configuredLine(), kNew);
    EXPECT_EQ(model.activeLine(), kOld);
    EXPECT_EQ(model.readRegister(reg::kStationAddress), 7);
    EXPECT_TRUE(answers(1));
    EXPECT_FALSE(answers(7));
}

TEST_F(ModuleSimModelRestart, RestartIsAnsweredFromOldAddressThenSwitches) {
    configureNewLine(1);
    write(1, reg::kRestart, kRestartCode);
    EXPECT_EQ(model.activeLine(), kNew);
    EXPECT_EQ(model.restartCount(), 1);
    EXPECT_FALSE(answers(1));
    EXPECT_TRUE(answers(7));
    EXPECT_TRUE(answers(0));
}

TEST_F(ModuleSimModelRestart, BroadcastRestartIsAnsweredFromAddressZero) {
    configureNewLine(0);
    write(0, reg::kRestart, kRestartCode); // the echo check covers the reply's address
    EXPECT_EQ(model.activeLine(), kNew);
}

TEST_F(ModuleSimModelRestart, RefusedRestartKeepsOldLine) {
    configureNewLine(1);
    EXPECT_EQ(model.handleRequest(withCrc({0x01, 0x06, 0x00, 0x25, 0x00, 0x00})),
              withCrc({0x01, 0x86, 0x03}));
    EXPECT_EQ(model.activeLine(), kOld);
    EXPECT_EQ(model.restartCount(), 0);
}

TEST_F(ModuleSimModelRestart, WriteMultipleCanSetLineAndRestart) {
    EXPECT_EQ(model.handleRequest(
                  withCrc({0x01, 0x10, 0x00, 0x08, 0x00, 0x02, 0x04, 0x00, 0x02, 0x00, 0x01})),
              withCrc({0x01, 0x10, 0x00, 0x08, 0x00, 0x02}));
    EXPECT_EQ(model.handleRequest(withCrc({0x01, 0x10, 0x00, 0x25, 0x00, 0x01, 0x02, 0x5A, 0xA5})),
              withCrc({0x01, 0x10, 0x00, 0x25, 0x00, 0x01}));
    EXPECT_EQ(model.activeLine().stopBitIndex, 2);
    EXPECT_EQ(model.activeLine().parityIndex, 1);
}

// ---- Readings that a calibration meets: noise, drift, a module that ignores writes ----

TEST(ModuleSimModelReadings, NoiseStaysWithinItsBoundAndVaries) {
    ModuleConfig config;
    config.noiseTenths = 2;
    ModuleModel model(config);
    std::set<int> seen;
    for (int i = 0; i < 200; ++i) {
        const int reading = model.reportedTemperature(0);
        EXPECT_GE(reading, 253 - 2);
        EXPECT_LE(reading, 253 + 2);
        seen.insert(reading);
    }
    EXPECT_EQ(seen.size(), 5U) << "every value within the bound comes up";
}

TEST(ModuleSimModelReadings, DriftFollowsTheTimeGiven) {
    ModuleConfig config;
    config.driftTenthsPerMinute = -6; // -0.6 degrees a minute
    ModuleModel model(config);
    EXPECT_EQ(model.reportedTemperature(0), 253);
    model.setElapsed(std::chrono::seconds(30));
    EXPECT_EQ(model.reportedTemperature(0), 250);
    EXPECT_EQ(model.reportedTemperature(2), -3);
}

TEST(ModuleSimModelReadings, IgnoringWritesAcknowledgesAndKeepsEverythingButTheRestart) {
    ModuleConfig config;
    config.ignoresWrites = true;
    ModuleModel model(config);
    const Bytes offset = withCrc({0x01, 0x06, 0x01, 0xF4, 0x00, 0x0C});
    EXPECT_EQ(model.handleRequest(offset), offset);
    EXPECT_EQ(model.offset(0), 0);
    EXPECT_EQ(model.reportedTemperature(0), 253);
    const Bytes all = withCrc({0x01, 0x10, 0x01, 0xF4, 0x00, 0x04, 0x08, 0, 1, 0, 2, 0, 3, 0, 4});
    EXPECT_EQ(model.handleRequest(all), withCrc({0x01, 0x10, 0x01, 0xF4, 0x00, 0x04}));
    EXPECT_EQ(model.offset(3), 0);
    model.handleRequest(withCrc({0x01, 0x06, 0x00, 0x25, 0x5A, 0xA5}));
    EXPECT_EQ(model.restartCount(), 1);
}

} // namespace
} // namespace modulesim
