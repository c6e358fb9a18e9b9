// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

// Sweeps over the reply decoder: every valid reply under every pending code,
// cut short, bit-flipped, with lying byte counts, and as exception replies.
// A CRC-16 catches every one- and two-bit error in frames this short (its
// generator has a factor of period 32767 bits), so no flip may be accepted,
// and nothing accepted may show a value that its bytes do not say.
#include "ReplyInvariants.h"

#include "console/ReplyDecoder.h"
#include "modbus/FrameCodec.h"

#include <QLocale>

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <set>
#include <string>

namespace {

using ReplyDecoder::Field;
using ReplyInvariants::AllPendingCodes;

constexpr float kCarried = -7.0F;

ByteArray Sealed(const char* text) {
    ByteArray frame = GetByteArrForHexString(text, " ");
    ReplyInvariants::AppendCrc(frame);
    return frame;
}

// Replies a module sends: to every read, write, the probe, and its refusals.
const std::vector<ByteArray>& ValidReplies() {
    static const std::vector<ByteArray> replies = [] {
        std::vector<ByteArray> out;
        for (const char* text : {"01 03 02 00 00",
                                 "01 03 02 00 FD",
                                 "01 03 02 FF F1",
                                 "01 03 02 F8 00",
                                 "01 03 02 F8 01",
                                 "01 03 02 7F FF",
                                 "01 03 02 80 00",
                                 "01 03 02 FF FF",
                                 "01 03 02 00 05",
                                 "01 03 02 00 08",
                                 "01 03 02 00 0B",
                                 "01 03 02 00 0C",
                                 "01 03 02 01 02",
                                 "00 03 02 00 01",
                                 "01 03 08 00 FD 00 FA F8 00 00 05",
                                 "01 03 08 00 00 FF FF 7F FF 80 00",
                                 "01 03 08 00 0A FF F6 00 00 00 7F",
                                 "01 03 0A 00 00 00 01 00 00 00 05 00 00",
                                 "01 06 00 03 00 05",
                                 "01 06 01 F4 FF F1",
                                 "01 10 01 F4 00 04",
                                 "01 06 00 25 5A A5",
                                 "01 83 02",
                                 "01 86 03",
                                 "01 90 01"}) {
            out.push_back(Sealed(text));
        }
        return out;
    }();
    return replies;
}

// Tallies what the decoder took from damaged replies.
struct Tally {
    std::uint64_t decoded = 0;
    std::uint64_t accepted = 0; // framed (the CRC held)
    std::uint64_t wrongValues = 0;
    std::vector<std::string> firstProblems;

    void problem(const std::string& what) {
        ++wrongValues;
        if (firstProblems.size() < 5) {
            firstProblems.push_back(what);
        }
    }

    void print(const char* sweep) const {
        std::printf("[%s] replies decoded %llu, accepted %llu, accepted wrong values %llu\n", sweep,
                    static_cast<unsigned long long>(decoded),
                    static_cast<unsigned long long>(accepted),
                    static_cast<unsigned long long>(wrongValues));
    }
};

std::string Describe(std::int32_t pending, const ByteArray& reply, const std::string& what) {
    return "pending " + std::to_string(pending) + ", " + GetHEXString(reply) + ": " + what;
}

// Decodes a damaged copy of `intact` and counts every update whose value the
// intact reply does not give its field, besides any broken invariant.
void DecodeDamaged(Tally& tally, std::int32_t pending, const ByteArray& intact,
                   const ByteArray& damaged) {
    const QLocale locale = QLocale::c();
    const auto truth = ReplyDecoder::Decode(pending, intact, kCarried, locale);
    const auto got = ReplyDecoder::Decode(pending, damaged, kCarried, locale);
    ++tally.decoded;
    tally.accepted += got.framed ? 1 : 0;
    if (const auto broken = ReplyInvariants::Broken(pending, damaged, kCarried, locale, got)) {
        tally.problem(Describe(pending, damaged, *broken));
        return;
    }
    for (const auto& update : got.updates) {
        bool known = false;
        for (const auto& right : truth.updates) {
            known = known || right == update;
        }
        if (!known) {
            tally.problem(Describe(pending, damaged, "a value the intact reply does not give"));
        }
    }
}

void ExpectClean(const Tally& tally, const char* sweep) {
    tally.print(sweep);
    EXPECT_EQ(tally.wrongValues, 0U);
    for (const std::string& p : tally.firstProblems) {
        ADD_FAILURE() << p;
    }
}

TEST(ReplySweep, EveryValidReplyIsTakenUnderEveryPendingCode) {
    Tally tally;
    for (const auto& pending : AllPendingCodes()) {
        for (const ByteArray& reply : ValidReplies()) {
            DecodeDamaged(tally, pending.code, reply, reply);
        }
    }
    ExpectClean(tally, "intact");
    EXPECT_EQ(tally.accepted, tally.decoded);
}

TEST(ReplySweep, EveryReplyCutAtEveryLength) {
    Tally tally;
    for (const auto& pending : AllPendingCodes()) {
        for (const ByteArray& reply : ValidReplies()) {
            for (std::size_t length = 0; length < reply.size(); ++length) {
                DecodeDamaged(tally, pending.code, reply,
                              ByteArray(reply.begin(), reply.begin() + length));
            }
        }
    }
    ExpectClean(tally, "cut");
}

void flipBit(ByteArray& frame, std::size_t bit) {
    frame[bit / 8] ^= static_cast<std::uint8_t>(1U << (bit % 8));
}

TEST(ReplySweep, NoSingleBitFlipIsAccepted) {
    Tally tally;
    for (const auto& pending : AllPendingCodes()) {
        for (const ByteArray& reply : ValidReplies()) {
            for (std::size_t bit = 0; bit < reply.size() * 8; ++bit) {
                ByteArray flipped = reply;
                flipBit(flipped, bit);
                DecodeDamaged(tally, pending.code, reply, flipped);
            }
        }
    }
    ExpectClean(tally, "single flips");
    EXPECT_EQ(tally.accepted, 0U);
}

// Every pair of bits, not a sample: at most 104 bits a reply, so all pairs cost little.
TEST(ReplySweep, NoDoubleBitFlipIsAccepted) {
    Tally tally;
    for (const auto& pending : AllPendingCodes()) {
        for (const ByteArray& reply : ValidReplies()) {
            const std::size_t bits = reply.size() * 8;
            for (std::size_t a = 0; a < bits; ++a) {
                for (std::size_t b = a + 1; b < bits; ++b) {
                    ByteArray flipped = reply;
                    flipBit(flipped, a);
                    flipBit(flipped, b);
                    DecodeDamaged(tally, pending.code, reply, flipped);
                }
            }
        }
    }
    ExpectClean(tally, "double flips");
    EXPECT_EQ(tally.accepted, 0U);
}

// Right CRC, wrong byte count: only bytes inside both the count and the frame
// are data. Every count from 0 to 255 over every read reply's data.
TEST(ReplySweep, LyingByteCountsNeverReachPastTheData) {
    Tally tally;
    const QLocale locale = QLocale::c();
    for (const auto& pending : AllPendingCodes()) {
        for (const ByteArray& valid : ValidReplies()) {
            if (valid[1] != 0x03) {
                continue;
            }
            for (int count = 0; count <= 0xFF; ++count) {
                ByteArray reply(valid.begin(), valid.end() - 2);
                reply[2] = static_cast<std::uint8_t>(count);
                ReplyInvariants::AppendCrc(reply);
                const auto got = ReplyDecoder::Decode(pending.code, reply, kCarried, locale);
                ++tally.decoded;
                tally.accepted += got.framed ? 1 : 0;
                if (const auto broken =
                        ReplyInvariants::Broken(pending.code, reply, kCarried, locale, got)) {
                    tally.problem(Describe(pending.code, reply, *broken));
                }
            }
        }
    }
    ExpectClean(tally, "byte counts");
}

struct CountCase {
    const char* name;
    std::int32_t pending;
    const char* reply; // without CRC
    std::set<Field> filled;
};

void PrintTo(const CountCase& c, std::ostream* os) {
    *os << c.reply;
}

class LyingCount : public ::testing::TestWithParam<CountCase> {};

TEST_P(LyingCount, FillsOnlyWhatTheCountAndTheFrameBothCarry) {
    const CountCase& c = GetParam();
    const ByteArray reply = Sealed(c.reply);
    const auto got = ReplyDecoder::Decode(c.pending, reply, kCarried, QLocale::c());
    ASSERT_TRUE(got.framed);
    std::set<Field> filled;
    for (const auto& update : got.updates) {
        filled.insert(update.field);
    }
    EXPECT_EQ(filled, c.filled);
    EXPECT_EQ(ReplyInvariants::Broken(c.pending, reply, kCarried, QLocale::c(), got), std::nullopt);
}

INSTANTIATE_TEST_SUITE_P(
    ReplySweep, LyingCount,
    ::testing::Values(
        CountCase{
            "All_Count00_01_03_00_00FD_00FA_0001_0002", 6, "01 03 00 00 FD 00 FA 00 01 00 02", {}},
        CountCase{"All_CountOdd03_01_03_03_00FD_00FA_0001_0002",
                  6,
                  "01 03 03 00 FD 00 FA 00 01 00 02",
                  {Field::CH1}},
        CountCase{"All_CountFewer02_01_03_02_00FD_00FA_0001_0002",
                  6,
                  "01 03 02 00 FD 00 FA 00 01 00 02",
                  {Field::CH1}},
        CountCase{"All_CountOdd07_01_03_07_00FD_00FA_0001_0002",
                  35,
                  "01 03 07 00 FD 00 FA 00 01 00 02",
                  {Field::just1, Field::just2, Field::just3}},
        CountCase{"All_CountBeyondFrame_01_03_FF_00FD_00FA",
                  6,
                  "01 03 FF 00 FD 00 FA",
                  {Field::CH1, Field::CH2}},
        CountCase{"All_CountBeyondFrame_01_03_08_00FD_00", 6, "01 03 08 00 FD 00", {Field::CH1}},
        CountCase{"One_CountMore08_01_03_08_00FD", 2, "01 03 08 00 FD", {Field::CH1}},
        CountCase{"One_CountOdd01_01_03_01_00FD", 3, "01 03 01 00 FD", {}},
        CountCase{"Id_Count01_01_03_01_1234", 8, "01 03 01 12 34", {}},
        CountCase{"Baud_Count01_01_03_01_0005", 10, "01 03 01 00 05", {}},
        CountCase{"Parity_Count02_01_03_02_0002", 51, "01 03 02 00 02", {Field::usart_PS}},
        CountCase{"Stop_OneDataByte_01_03_02_02", 50, "01 03 02 02", {}}),
    [](const ::testing::TestParamInfo<CountCase>& info) { return std::string(info.param.name); });

TEST(ReplySweep, ExceptionRepliesFillNothingButAreTaken) {
    Tally tally;
    const QLocale locale = QLocale::c();
    for (const auto& pending : AllPendingCodes()) {
        for (const std::uint8_t function : {0x83, 0x86, 0x90}) {
            for (int code = 0; code <= 0xFF; ++code) {
                ByteArray reply = {0x01, function, static_cast<std::uint8_t>(code)};
                ReplyInvariants::AppendCrc(reply);
                const auto got = ReplyDecoder::Decode(pending.code, reply, kCarried, locale);
                ++tally.decoded;
                tally.accepted += got.framed ? 1 : 0;
                if (!got.updates.empty() || got.replyValue != kCarried) {
                    tally.problem(Describe(pending.code, reply, "an exception reply decoded"));
                }
                // The padded form a module may send: an exception code and two more bytes.
                ByteArray padded = {0x01, function, static_cast<std::uint8_t>(code), 0x00, 0xFD};
                ReplyInvariants::AppendCrc(padded);
                const auto more = ReplyDecoder::Decode(pending.code, padded, kCarried, locale);
                ++tally.decoded;
                if (!more.updates.empty()) {
                    tally.problem(Describe(pending.code, padded, "an exception reply decoded"));
                }
            }
        }
    }
    ExpectClean(tally, "exceptions");
    EXPECT_EQ(tally.accepted, tally.decoded / 2);
}

} // namespace
