#include "console/RequestInput.h"

#include <gtest/gtest.h>

namespace {

TEST(RequestInputTest, HexDigitsAreTwoUpperCaseDigitsPerByteHighByteFirst) {
    EXPECT_EQ(RequestInput::HexByte(0x0A), QStringLiteral("0A"));
    EXPECT_EQ(RequestInput::HexByte(0xFF), QStringLiteral("FF"));
    EXPECT_EQ(RequestInput::HexWord(0x5AA5), QStringLiteral("5A A5"));
    EXPECT_EQ(RequestInput::HexWord(static_cast<std::uint16_t>(-3)), QStringLiteral("FF FD"));
    EXPECT_EQ(RequestInput::HexWord(256), QStringLiteral("01 00"));
}

} // namespace
