// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "modulesim/ModuleBus.h"

#include "support/ModuleSimTesting.h"

#include <gtest/gtest.h>

namespace modulesim {
namespace {

using test::idReply;
using test::moduleAt;
using test::readId;
using test::withCrc;

// ---- What overlapping replies look like on the line -----------------------------------

const Bytes kTemperature = withCrc({0x01, 0x03, 0x02, 0x00, 0xFD}); // 01 03 02 00 FD 79 C5
const Bytes kOtherTemperature = withCrc({0x02, 0x03, 0x02, 0x01, 0x2C});
const Bytes kRefusal = withCrc({0x02, 0x83, 0x02});

Bytes andOf(const Bytes& a, const Bytes& b) {
    Bytes burst(std::max(a.size(), b.size()), 0xFF);
    for (std::size_t i = 0; i < burst.size(); ++i) {
        burst[i] = (i < a.size() ? a[i] : 0xFF) & (i < b.size() ? b[i] : 0xFF);
    }
    return burst;
}

struct SuperposeCase {
    const char* name;
    std::vector<Bytes> replies;
    Bytes expected;
};

class ModuleSimSuperpose : public ::testing::TestWithParam<SuperposeCase> {};

TEST_P(ModuleSimSuperpose, GivesTheBurstOnTheLine) {
    const Bytes burst = superpose(GetParam().replies);
    EXPECT_EQ(toHex(burst), toHex(GetParam().expected));
    if (GetParam().replies.size() > 1) {
        EXPECT_FALSE(hasValidCrc(burst)) << "a collision must never pass as a reply";
    }
}

Bytes lastByteInverted(Bytes frame) {
    frame.back() ^= 0xFF;
    return frame;
}

INSTANTIATE_TEST_SUITE_P(
    Replies, ModuleSimSuperpose,
    ::testing::Values(
        SuperposeCase{"None", {}, {}}, SuperposeCase{"OneUnchanged", {kTemperature}, kTemperature},
        SuperposeCase{"TwoAndedBitwise",
                      {kTemperature, kOtherTemperature},
                      andOf(kTemperature, kOtherTemperature)},
        // The refusal is shorter: past its end the longer reply meets the idle high line.
        SuperposeCase{
            "ShorterMeetsIdleLine", {kRefusal, kTemperature}, andOf(kRefusal, kTemperature)},
        SuperposeCase{"IdenticalStillGarbled",
                      {kTemperature, kTemperature},
                      {0x01, 0x03, 0x02, 0x00, 0xFD, 0x79, 0x3A}},
        SuperposeCase{"ThreeAnded",
                      {kTemperature, kOtherTemperature, kRefusal},
                      andOf(andOf(kTemperature, kOtherTemperature), kRefusal)}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Three modules on one line --------------------------------------------------------

bool hearsAll(const LineSettings&) {
    return true;
}

struct BusCase {
    const char* name;
    std::vector<ModuleConfig> modules;
    Bytes request;
    std::size_t heard;
    std::vector<std::uint8_t> answeredBy;
    std::optional<Bytes> reply;
};

class ModuleSimBus : public ::testing::TestWithParam<BusCase> {};

TEST_P(ModuleSimBus, AnswersAsTheLineWould) {
    ModuleBus bus(GetParam().modules);
    // Only modules at 9600 hear the master in these cases.
    const auto result = bus.handleRequest(
        GetParam().request, [](const LineSettings& line) { return line.baudRate() == 9600; });
    EXPECT_EQ(result.heard, GetParam().heard);
    EXPECT_EQ(result.answeredBy, GetParam().answeredBy);
    ASSERT_EQ(result.reply.has_value(), GetParam().reply.has_value());
    if (result.reply) {
        EXPECT_EQ(toHex(*result.reply), toHex(*GetParam().reply));
        EXPECT_EQ(result.baud, 9600);
    }
}

const std::vector<ModuleConfig> kThree{moduleAt(1, 0x1111), moduleAt(2, 0x2222),
                                       moduleAt(5, 0x5555)};

INSTANTIATE_TEST_SUITE_P(
    Requests, ModuleSimBus,
    ::testing::Values(
        BusCase{"EachAnswersItsOwnAddress", kThree, readId(2), 3, {2}, idReply(2, 0x2222)},
        BusCase{"LastModule", kThree, readId(5), 3, {5}, idReply(5, 0x5555)},
        BusCase{"NobodyAtAddress3", kThree, readId(3), 3, {}, std::nullopt},
        BusCase{"WrongCrcIgnoredByAll", kThree, lastByteInverted(readId(1)), 3, {}, std::nullopt},
        BusCase{"BroadcastCollides",
                kThree,
                readId(0),
                3,
                {1, 2, 5},
                superpose({idReply(0, 0x1111), idReply(0, 0x2222), idReply(0, 0x5555)})},
        BusCase{"SharedAddressCollides",
                {moduleAt(7, 0x1234), moduleAt(7, 0x4321)},
                readId(7),
                2,
                {7, 7},
                superpose({idReply(7, 0x1234), idReply(7, 0x4321)})},
        // A module at another rate hears noise, so a broadcast finds the one at 9600 alone.
        BusCase{"BroadcastWithOneModuleAtTheMastersRate",
                {moduleAt(1, 0x1111, 6), moduleAt(2, 0x2222), moduleAt(3, 0x3333, 11)},
                readId(0),
                1,
                {2},
                idReply(0, 0x2222)},
        BusCase{"NobodyAtTheMastersRate",
                {moduleAt(1, 0x1111, 6), moduleAt(2, 0x2222, 7)},
                readId(1),
                0,
                {},
                std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ModuleSimBusWrites, BroadcastWriteReachesEveryModule) {
    ModuleBus bus(kThree);
    const auto result = bus.handleRequest(withCrc({0x00, 0x06, 0x01, 0xF5, 0xFF, 0xFB}), hearsAll);
    EXPECT_EQ(result.answeredBy, (std::vector<std::uint8_t>{1, 2, 5}));
    for (std::size_t i = 0; i < bus.size(); ++i) {
        EXPECT_EQ(bus.module(i).offset(1), -5) << "module " << i;
    }
}

TEST(ModuleSimBusWrites, RestartMovesOnlyTheAddressedModule) {
    ModuleBus bus(kThree);
    bus.handleRequest(withCrc({0x02, 0x06, 0x00, 0x01, 0x00, 0x09}), hearsAll);
    const Bytes restart = withCrc({0x02, 0x06, 0x00, 0x25, 0x5A, 0xA5});
    EXPECT_EQ(bus.handleRequest(restart, hearsAll).reply, restart);
    EXPECT_EQ(bus.module(0).activeLine().address, 1);
    EXPECT_EQ(bus.module(1).activeLine().address, 9);
    EXPECT_EQ(bus.module(2).activeLine().address, 5);
    EXPECT_EQ(bus.handleRequest(readId(9), hearsAll).reply, idReply(9, 0x2222));
    EXPECT_FALSE(bus.handleRequest(readId(2), hearsAll).reply);
}

// ---- Modules plugged in one after another at the factory address -------------------

TEST(ModuleSimBusPlugIn, EachComesOnceTheOneBeforeHasLeftTheAddress) {
    ModuleConfig first;
    first.randomId = 0x1111;
    ModuleConfig second = first;
    second.randomId = 0x2222;
    second.plugIn = std::chrono::milliseconds(500);
    ModuleConfig third = second;
    third.randomId = 0x3333;
    ModuleBus bus({first, second, third});
    const auto at = [&bus](int ms) { bus.setElapsed(std::chrono::milliseconds(ms)); };

    at(0);
    EXPECT_EQ(bus.handleRequest(readId(1), hearsAll).reply, idReply(1, 0x1111));
    // The first moves to station 12; its restart frees address 1.
    bus.handleRequest(withCrc({0x01, 0x06, 0x00, 0x01, 0x00, 0x0C}), hearsAll);
    bus.handleRequest(withCrc({0x01, 0x06, 0x00, 0x25, 0x5A, 0xA5}), hearsAll);
    at(100);
    EXPECT_FALSE(bus.handleRequest(readId(1), hearsAll).reply);
    at(599);
    EXPECT_FALSE(bus.handleRequest(readId(1), hearsAll).reply);
    at(600);
    EXPECT_TRUE(bus.pluggedIn(1));
    EXPECT_FALSE(bus.pluggedIn(2)) << "the third waits behind the second";
    EXPECT_EQ(bus.handleRequest(readId(1), hearsAll).reply, idReply(1, 0x2222));
    EXPECT_EQ(bus.handleRequest(readId(12), hearsAll).reply, idReply(12, 0x1111));
}

TEST(ModuleSimBusPlugIn, TwoOnTheLineAtOnceAtTheFactoryAddressCollide) {
    ModuleConfig other;
    other.randomId = 0x2222;
    ModuleBus bus({ModuleConfig{}, other});
    const auto result = bus.handleRequest(readId(1), hearsAll);
    EXPECT_EQ(result.answeredBy.size(), 2U);
    ASSERT_TRUE(result.reply);
    EXPECT_FALSE(hasValidCrc(*result.reply));
}

} // namespace
} // namespace modulesim
