// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "modulesim/ReplySchedule.h"

#include "support/ModuleSimTesting.h"

#include <gtest/gtest.h>

namespace modulesim {
namespace {

using namespace std::chrono_literals;

struct TimeCase {
    std::size_t bytes;
    int baud;
    std::chrono::microseconds expected;
};

class ModuleSimTransmissionTime : public ::testing::TestWithParam<TimeCase> {};

TEST_P(ModuleSimTransmissionTime, TenBitsPerByteRoundedUp) {
    EXPECT_EQ(transmissionTime(GetParam().bytes, GetParam().baud), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Rates, ModuleSimTransmissionTime,
                         ::testing::Values(TimeCase{8 + 7, 9600, 15625us},
                                           TimeCase{8 + 13, 300, 700ms}, TimeCase{1, 115200, 87us},
                                           TimeCase{17 + 8, 57600, 4341us},
                                           TimeCase{0, 9600, 0us}));

TEST(ModuleSimSilenceGap, ThreeAndAHalfCharactersWithFloor) {
    EXPECT_EQ(silenceGap(300), 116666us);
    EXPECT_EQ(silenceGap(1200), 29166us);
    EXPECT_EQ(silenceGap(9600), kMinSilenceGap);
    EXPECT_EQ(silenceGap(115200), kMinSilenceGap);
}

// A reply to a one-register read: 01 03 02 00 FD + CRC, after an 8-byte request.
const Bytes kReply = test::withCrc({0x01, 0x03, 0x02, 0x00, 0xFD});
constexpr auto kDue = 15625us; // 15 bytes at 9600

Bytes slice(std::size_t from, std::size_t to) {
    return Bytes(kReply.begin() + static_cast<std::ptrdiff_t>(from),
                 kReply.begin() + static_cast<std::ptrdiff_t>(to));
}

Bytes corrupted() {
    Bytes bytes = kReply;
    bytes.back() ^= 0xFF;
    return bytes;
}

struct PlanCase {
    const char* name;
    Fault fault;
    std::vector<Burst> expected;
};

class ModuleSimReplyPlan : public ::testing::TestWithParam<PlanCase> {};

TEST_P(ModuleSimReplyPlan, ShapesReplyOnVirtualTime) {
    EXPECT_EQ(planReply(kReply, 8, 9600, GetParam().fault), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, ModuleSimReplyPlan,
    ::testing::Values(PlanCase{"None", Fault::None, {{kDue, kReply, true}}},
                      PlanCase{"Silent", Fault::Silent, {}},
                      PlanCase{"BadCrc", Fault::BadCrc, {{kDue, corrupted(), true}}},
                      PlanCase{"Split",
                               Fault::Split,
                               {{kDue, slice(0, 3), false}, {kDue + 60ms, slice(3, 7), true}}},
                      PlanCase{"Stray",
                               Fault::Stray,
                               {{kDue, {kStrayByte}, true}, {kDue + 500ms, kReply, true}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ModuleSimFaultNames, RoundTripAndRejectUnknown) {
    for (Fault fault : {Fault::None, Fault::Silent, Fault::BadCrc, Fault::Split, Fault::Stray}) {
        EXPECT_EQ(faultFromName(faultName(fault)), fault);
    }
    EXPECT_EQ(faultFromName("bad-crc"), Fault::BadCrc);
    EXPECT_EQ(faultFromName("badcrc"), std::nullopt);
}

} // namespace
} // namespace modulesim
