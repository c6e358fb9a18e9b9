// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "modulesim/Frame.h"

#include <gtest/gtest.h>

#include <string_view>

namespace modulesim {
namespace {

// Published and hand-checked values, so the module's own CRC is pinned independently.
TEST(ModuleSimFrame, CrcMatchesKnownValues) {
    constexpr std::string_view kCheck = "123456789";
    EXPECT_EQ(crc16(Bytes(kCheck.begin(), kCheck.end())), 0x4B37);

    Bytes read{0x01, 0x03, 0x00, 0x28, 0x00, 0x01};
    appendCrc(read);
    EXPECT_EQ(read, (Bytes{0x01, 0x03, 0x00, 0x28, 0x00, 0x01, 0x04, 0x02}));

    Bytes probe{0x00, 0x03, 0x00, 0x00, 0x00, 0x05};
    appendCrc(probe);
    EXPECT_EQ(probe, (Bytes{0x00, 0x03, 0x00, 0x00, 0x00, 0x05, 0x84, 0x18}));
}

TEST(ModuleSimFrame, ValidCrcNeedsCorrectOrderAndAPayload) {
    EXPECT_TRUE(hasValidCrc(Bytes{0x01, 0x03, 0x00, 0x28, 0x00, 0x01, 0x04, 0x02}));
    EXPECT_FALSE(hasValidCrc(Bytes{0x01, 0x03, 0x00, 0x28, 0x00, 0x01, 0x02, 0x04}));
    EXPECT_FALSE(hasValidCrc(Bytes{0xFF, 0xFF}));
    EXPECT_FALSE(hasValidCrc(Bytes{}));
}

TEST(ModuleSimFrame, HexTextIsUpperCaseTwoDigitsSingleSpaced) {
    EXPECT_EQ(toHex(Bytes{0x01, 0x0A, 0xFF}), "01 0A FF");
    EXPECT_EQ(toHex(Bytes{}), "");
}

} // namespace
} // namespace modulesim
