// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "modulesim/RequestFramer.h"

#include "support/ModuleSimTesting.h"

#include <gtest/gtest.h>

namespace modulesim {
namespace {

using namespace std::chrono_literals;
using test::withCrc;

const Bytes kRead = withCrc({0x01, 0x03, 0x00, 0x28, 0x00, 0x04});
const Bytes kWrite = withCrc({0x01, 0x06, 0x01, 0xF4, 0xFF, 0xFB});
const Bytes kWriteAll = withCrc(
    {0x01, 0x10, 0x01, 0xF4, 0x00, 0x04, 0x08, 0x00, 0x01, 0x00, 0x02, 0x00, 0x03, 0x00, 0x04});
const Bytes kUnknown = withCrc({0x01, 0x41});

Bytes join(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const auto& part : parts) {
        all.insert(all.end(), part.begin(), part.end());
    }
    return all;
}

std::vector<Bytes> byteByByte(const Bytes& bytes) {
    std::vector<Bytes> chunks;
    for (auto byte : bytes) {
        chunks.push_back({byte});
    }
    return chunks;
}

struct StreamCase {
    const char* name;
    std::vector<Bytes> chunks;
    std::vector<Bytes> frames;
    Bytes dropped;
    Bytes left;
};

class ModuleSimFramer : public ::testing::TestWithParam<StreamCase> {};

// All chunks arrive within the silence gap, so only parsing decides.
TEST_P(ModuleSimFramer, CutsRequestsFromStream) {
    RequestFramer framer;
    std::vector<Bytes> frames;
    Instant now{0};
    for (const auto& chunk : GetParam().chunks) {
        framer.push(chunk, now);
        while (auto frame = framer.next()) {
            frames.push_back(*frame);
        }
        now += 1ms;
    }
    EXPECT_EQ(frames, GetParam().frames);
    EXPECT_EQ(toHex(framer.takeDropped()), toHex(GetParam().dropped));
    EXPECT_EQ(toHex(framer.pending()), toHex(GetParam().left));
}

const Bytes kBadCrcRead{0x01, 0x03, 0x00, 0x28, 0x00, 0x01, 0x04, 0x03};

INSTANTIATE_TEST_SUITE_P(
    Streams, ModuleSimFramer,
    ::testing::Values(
        StreamCase{"WholeRead", {kRead}, {kRead}, {}, {}},
        StreamCase{"ReadByteByByte", byteByByte(kRead), {kRead}, {}, {}},
        StreamCase{"WriteAllByteByByte", byteByByte(kWriteAll), {kWriteAll}, {}, {}},
        StreamCase{"TwoRequestsInOneChunk", {join({kRead, kWrite})}, {kRead, kWrite}, {}, {}},
        StreamCase{
            "GarbageBeforeRequest", {join({{0xFF, 0x00}, kRead})}, {kRead}, {0xFF, 0x00}, {}},
        StreamCase{"WrongCrcThenGoodRequest", {kBadCrcRead, kWrite}, {kWrite}, kBadCrcRead, {}},
        StreamCase{"WrongCrcAlone", {kBadCrcRead}, {}, {}, kBadCrcRead},
        StreamCase{"UnknownFunction", {kUnknown}, {kUnknown}, {}, {}},
        StreamCase{"IncompleteRequestWaits",
                   {Bytes(kRead.begin(), kRead.begin() + 5)},
                   {},
                   {},
                   Bytes(kRead.begin(), kRead.begin() + 5)},
        StreamCase{"RequestAfterIncompleteHeader",
                   {Bytes{0x01, 0x10, 0x00}, kRead},
                   {kRead},
                   {0x01, 0x10, 0x00},
                   {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ModuleSimFramerSilence, StaleFragmentIsDroppedExactlyAtTheGap) {
    constexpr auto kGap = 20ms;
    RequestFramer framer;
    EXPECT_EQ(framer.silenceDeadline(kGap), std::nullopt);

    framer.push(Bytes(kRead.begin(), kRead.begin() + 3), Instant{1000ms});
    framer.push(Bytes(kRead.begin() + 3, kRead.begin() + 5), Instant{1010ms});
    EXPECT_EQ(framer.silenceDeadline(kGap), Instant{1030ms}); // counted from the last byte
    EXPECT_TRUE(framer.dropIfSilent(Instant{1030ms} - 1us, kGap).empty());
    EXPECT_EQ(framer.dropIfSilent(Instant{1030ms}, kGap), Bytes(kRead.begin(), kRead.begin() + 5));
    EXPECT_EQ(framer.silenceDeadline(kGap), std::nullopt);

    // The stale head must not glue onto the next request.
    framer.push(kWrite, Instant{1040ms});
    EXPECT_EQ(framer.next(), kWrite);
}

TEST(ModuleSimFramerSilence, EndlessGarbageIsBounded) {
    RequestFramer framer;
    framer.push(Bytes(RequestFramer::kMaxPending + 100, 0xAA), Instant{0});
    EXPECT_EQ(framer.next(), std::nullopt);
    EXPECT_EQ(framer.pending().size(), RequestFramer::kMaxPending);
    framer.push(kRead, Instant{0});
    EXPECT_EQ(framer.next(), kRead);
}

} // namespace
} // namespace modulesim
