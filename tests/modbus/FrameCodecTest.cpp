// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "modbus/FrameCodec.h"

#include "support/Bytes.h"
#include "support/Frames.h"

#include <gtest/gtest.h>

#include <string>

namespace {

ByteArray ascii(const char* text) {
    ByteArray out;
    for (const char* p = text; *p; ++p) {
        out.push_back(static_cast<std::uint8_t>(*p));
    }
    return out;
}

struct CrcCase {
    const char* name;
    ByteArray data;
    int nums;
    std::uint8_t lo;
    std::uint8_t hi;
};
void PrintTo(const CrcCase& c, std::ostream* os) {
    *os << c.name;
}

class GetCrc : public testing::TestWithParam<CrcCase> {};

TEST_P(GetCrc, GivesTheModbusCrc) {
    const CrcCase& c = GetParam();
    std::uint8_t lo = 0;
    std::uint8_t hi = 0;
    GetCRC(c.data, c.nums, lo, hi);
    EXPECT_EQ(lo, c.lo);
    EXPECT_EQ(hi, c.hi);
}

INSTANTIATE_TEST_SUITE_P(
    KnownFrames, GetCrc,
    testing::Values(CrcCase{"ascii_123456789", ascii("123456789"), 9, 0x37, 0x4B},
                    CrcCase{"01_03_00_28_00_01", bytes({1, 3, 0, 0x28, 0, 1}), 6, 0x04, 0x02},
                    CrcCase{"00_03_00_00_00_05", bytes({0, 3, 0, 0, 0, 5}), 6, 0x84, 0x18},
                    CrcCase{"01_03_02_00_FD", bytes({1, 3, 2, 0, 0xFD}), 5, 0x79, 0xC5},
                    CrcCase{"covers_only_Nums_bytes", bytes({1, 3, 0, 0x28, 0, 1, 0x55}), 6, 0x04,
                            0x02},
                    CrcCase{"Nums_0", bytes({1, 2, 3}), 0, 0xFF, 0xFF},
                    CrcCase{"Nums_negative", bytes({1, 2, 3}), -5, 0xFF, 0xFF},
                    CrcCase{"Nums_past_the_end_stops_at_the_end", bytes({1, 3, 0, 0x28, 0, 1}), 40,
                            0x04, 0x02}),
    [](const auto& info) { return std::string(info.param.name); });

struct CheckCase {
    const char* name;
    ByteArray data;
    int nums;
    bool ok;
};
void PrintTo(const CheckCase& c, std::ostream* os) {
    *os << c.name;
}

class CheckCrc : public testing::TestWithParam<CheckCase> {};

TEST_P(CheckCrc, TestsTheLastTwoBytes) {
    EXPECT_EQ(CheckCRC(GetParam().data, GetParam().nums), GetParam().ok);
}

INSTANTIATE_TEST_SUITE_P(
    KnownFrames, CheckCrc,
    testing::Values(CheckCase{"01_03_00_28_00_01_04_02", bytes({1, 3, 0, 0x28, 0, 1, 4, 2}), 8,
                              true},
                    CheckCase{"crc_bytes_swapped", bytes({1, 3, 0, 0x28, 0, 1, 2, 4}), 8, false},
                    CheckCase{"Nums_2", bytes({0x01, 0x03}), 2, false},
                    CheckCase{"Nums_2_whatever_the_bytes", bytes({0xFF, 0xFF}), 2, false},
                    // A three-byte frame tests the CRC of its first byte alone: CRC(01) = 807E.
                    CheckCase{"three_bytes_01_7E_80", bytes({0x01, 0x7E, 0x80}), 3, true},
                    CheckCase{"three_bytes_01_80_7E", bytes({0x01, 0x80, 0x7E}), 3, false},
                    CheckCase{"trailing_01", bytes({1, 3, 0, 0x28, 0, 1, 4, 2, 1}), 9, false},
                    // The CRC over data + CRC low byte equals the CRC high byte, followed by 00.
                    CheckCase{"trailing_00", bytes({1, 3, 0, 0x28, 0, 1, 4, 2, 0}), 9, true},
                    CheckCase{"Nums_past_the_end", bytes({1, 3, 0, 0x28, 0, 1, 4, 2}), 10, false},
                    CheckCase{"empty", ByteArray{}, 0, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(GetHexString, WritesTwoUpperCaseDigitsPerByte) {
    EXPECT_EQ(GetHEXString(bytes({0x01, 0x0A, 0xFF})), "01 0A FF");
    EXPECT_EQ(GetHEXString(ByteArray{}), std::string());
    EXPECT_EQ(GetHEXString(bytes({0})), "00");
}

struct ParseCase {
    const char* name;
    const char* text;
    ByteArray expected; // empty: the text is refused
};
void PrintTo(const ParseCase& c, std::ostream* os) {
    *os << c.name;
}

class HexStringToBytes : public testing::TestWithParam<ParseCase> {};

TEST_P(HexStringToBytes, ParsesOrRefuses) {
    EXPECT_EQ(GetByteArrForHexString(GetParam().text, " "), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, HexStringToBytes,
    testing::Values(ParseCase{"outer_spaces_ignored", "  01 03 00 28 00 01 ",
                              bytes({1, 3, 0, 0x28, 0, 1})},
                    ParseCase{"lower_case_0a", "0a", bytes({10})},
                    ParseCase{"one_digit_tokens", "1 f", bytes({1, 15})},
                    ParseCase{"FF", "FF", bytes({0xFF})}, ParseCase{"empty", "", {}},
                    ParseCase{"all_spaces", "    ", {}}, ParseCase{"empty_token", "01  02", {}},
                    ParseCase{"non_hex_token", "01 G2", {}}, ParseCase{"over_FF", "01 100", {}},
                    ParseCase{"prefixed", "0x1", {}}, ParseCase{"sign", "-1", {}},
                    ParseCase{"tab_inside", "01\t02", {}},
                    ParseCase{"full_width_digit", "\xEF\xBC\x91", {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(HexStringToBytes, RoundTripsWellFormedFrameText) {
    ByteArray all;
    for (int v = 0; v <= 0xFF; ++v) {
        all.push_back(static_cast<std::uint8_t>(v));
    }
    const std::string text = GetHEXString(all);
    EXPECT_EQ(GetHEXString(GetByteArrForHexString(text, " ")), text);
}

TEST(HexStringToBytes, EmptyDelimiterIsRefused) {
    EXPECT_TRUE(GetByteArrForHexString("01 02", "").empty());
}

TEST(FrameWithCrc, AppendsTheCrcLowByteFirst) {
    EXPECT_EQ(FrameWithCrc("01 03 00 28 00 01"), bytes({1, 3, 0, 0x28, 0, 1, 0x04, 0x02}));
    EXPECT_TRUE(FrameWithCrc("01 XX").empty());
}

struct ListCase {
    const char* name;
    const char* text;
    std::vector<std::int32_t> expected; // empty: refused
};
void PrintTo(const ListCase& c, std::ostream* os) {
    *os << c.name;
}

class CommaList : public testing::TestWithParam<ListCase> {};

TEST_P(CommaList, ParsesOrRefuses) {
    EXPECT_EQ(initArr_Long(GetParam().text), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, CommaList,
    testing::Values(
        ListCase{"two", "300,600", {300, 600}}, ListCase{"spaces_around", " 300 , -5 ", {300, -5}},
        ListCase{"plus_sign", "+5", {5}},
        // Pasted lists carry tabs, no-break and ideographic spaces, line separators.
        ListCase{
            "unicode_spaces_around", "\t300\u00A0,\u3000600\u2029,\u2028-5\u202F", {300, 600, -5}},
        ListCase{"zero_width_space_is_no_space", "\u200B300", {}},
        ListCase{"space_inside", "3 00", {}},
        ListCase{"scanner_rates",
                 "300,600,1200,2400,4800,9600,19200,38400,56000,57600,115200",
                 {300, 600, 1200, 2400, 4800, 9600, 19200, 38400, 56000, 57600, 115200}},
        ListCase{"empty", "", {}}, ListCase{"empty_piece", "300,,600", {}},
        ListCase{"hex_piece", "0x10", {}}, ListCase{"decimal_point", "1.5", {}},
        ListCase{"over_32_bits", "3000000000", {}}, ListCase{"letters", "abc", {}}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
