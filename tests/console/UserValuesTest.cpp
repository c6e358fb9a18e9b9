// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "console/UserValues.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

const QLocale kC = QLocale::c();
const QLocale kGerman(QLocale::German, QLocale::Germany);

struct StationCase {
    const char* text;
    std::optional<int> address;
};

TEST(UserValuesTest, StationAddressIsOneByteRoundedHalfToEven) {
    const StationCase cases[] = {
        {"0", 0},
        {"17", 17},
        {"255", 255},
        {"1.5", 2},
        {"2.5", 2},
        {"3.5", 4},
        {" 7 ", 7},
        {"-0", 0},
        {"-0.4", 0},
        {"254.5", 254},
        {"255.5", std::nullopt},
        {"256", std::nullopt},
        {"300", std::nullopt},
        {"-1", std::nullopt},
        {"-0.6", std::nullopt},
        {"", std::nullopt},
        {"   ", std::nullopt},
        {"abc", std::nullopt},
        {"1 2", std::nullopt},
        {"0x10", std::nullopt},
        {"nan", std::nullopt},
        {"inf", std::nullopt},
        {"-inf", std::nullopt},
        {"1e400", std::nullopt},
        {"1,0", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto got = UserValues::StationAddress(QString::fromUtf8(c.text), kC);
        ASSERT_EQ(got.has_value(), c.address.has_value());
        if (got) {
            EXPECT_EQ(*got, *c.address);
        }
    }
}

// A module written 0 hears only broadcasts, and one written above 247 cannot be
// addressed: either would be lost to the console.
TEST(UserValuesTest, StationAddressValueIsAUnicastStation) {
    const StationCase cases[] = {
        {"1", 1},
        {"0.6", 1},
        {"247", 247},
        {"247.4", 247},
        {"247.5", std::nullopt},
        {"0", std::nullopt},
        {"-0", std::nullopt},
        {"0.5", std::nullopt},
        {"248", std::nullopt},
        {"256", std::nullopt},
        {"65535", std::nullopt},
        {"65536", std::nullopt},
        {"-1", std::nullopt},
        {"", std::nullopt},
        {"1e400", std::nullopt},
        {"nan", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto got = UserValues::StationAddressValue(QString::fromUtf8(c.text), kC);
        ASSERT_EQ(got.has_value(), c.address.has_value());
        if (got) {
            EXPECT_EQ(*got, *c.address);
        }
    }
}

struct OffsetCase {
    const char* text;
    const QLocale* locale;
    std::optional<int> tenths;
};

TEST(UserValuesTest, OffsetIsTenthsRoundedHalfToEvenWithinSixteenBits) {
    const OffsetCase cases[] = {
        {"0", &kC, 0},
        {"1.5", &kC, 15},
        {"-1.5", &kC, -15},
        {"-0.3", &kC, -3},
        {"12.7", &kC, 127},
        {"1.25", &kC, 12},
        {"1.35", &kC, 14},
        {"-0", &kC, 0},
        {"3276.7", &kC, 32767},
        {"-3276.8", &kC, -32768},
        {"3276.75", &kC, std::nullopt},
        {"3276.8", &kC, std::nullopt},
        {"-3276.9", &kC, std::nullopt},
        {"1,5", &kC, std::nullopt},
        {"1,5", &kGerman, 15},
        {"-0,3", &kGerman, -3},
        {"1.5", &kGerman, std::nullopt},
        {"", &kC, std::nullopt},
        {"abc", &kC, std::nullopt},
        {"nan", &kC, std::nullopt},
        {"inf", &kC, std::nullopt},
        {"1e400", &kC, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " in " + c.locale->name().toStdString());
        const auto got = UserValues::OffsetTenths(QString::fromUtf8(c.text), *c.locale);
        ASSERT_EQ(got.has_value(), c.tenths.has_value());
        if (got) {
            EXPECT_EQ(*got, *c.tenths);
        }
    }
}

} // namespace
