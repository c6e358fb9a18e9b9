// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "modulesim/LineMatch.h"

#include <gtest/gtest.h>

namespace modulesim {
namespace {

struct LineCase {
    const char* name;
    int moduleBaudIndex;
    int moduleStopIndex;
    int moduleParity;
    speed_t speed;
    tcflag_t flags;
    tcflag_t inputFlags;
    bool matches;
};

class ModuleSimLineMatch : public ::testing::TestWithParam<LineCase> {};

TEST_P(ModuleSimLineMatch, ComparesRateStopBitsAndParity) {
    const auto& c = GetParam();
    termios line{};
    cfmakeraw(&line);
    cfsetispeed(&line, c.speed);
    cfsetospeed(&line, c.speed);
    line.c_cflag |= c.flags;
    line.c_iflag |= c.inputFlags;
    LineSettings module;
    module.baudIndex = c.moduleBaudIndex;
    module.stopBitIndex = c.moduleStopIndex;
    module.parityIndex = c.moduleParity;
    EXPECT_EQ(lineMatches(line, module), c.matches);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, ModuleSimLineMatch,
    ::testing::Values(
        LineCase{"SameRate", 5, 0, kNoParity, B9600, 0, 0, true},
        LineCase{"OtherRate", 5, 0, kNoParity, B19200, 0, 0, false},
        LineCase{"LowestRate", 0, 0, kNoParity, B300, 0, 0, true},
        LineCase{"HighestRate", 11, 0, kNoParity, B115200, 0, 0, true},
        LineCase{"MasterTwoStopBits", 5, 0, kNoParity, B9600, CSTOPB, 0, false},
        LineCase{"ModuleTwoStopBits", 5, 2, kNoParity, B9600, CSTOPB, 0, true},
        LineCase{"ModuleTwoStopBitsMasterOne", 5, 2, kNoParity, B9600, 0, 0, false},
        LineCase{"OneAndAHalfMeetsTwo", 5, 1, kNoParity, B9600, CSTOPB, 0, true},
        LineCase{"Rate43000NeverMatches", 8, 0, kNoParity, B38400, 0, 0, false},
        LineCase{"Rate56000NeverMatches", 9, 0, kNoParity, B57600, 0, 0, false},
        LineCase{"OddMeetsOdd", 5, 0, kOddParity, B9600, PARENB | PARODD, 0, true},
        // What Linux keeps of odd parity on a pseudo-terminal.
        LineCase{"OddWithoutParenbMeetsOdd", 5, 0, kOddParity, B9600, PARODD, 0, true},
        LineCase{"OddMissesNone", 5, 0, kNoParity, B9600, PARENB | PARODD, 0, false},
        LineCase{"OddWithoutParenbMissesNone", 5, 0, kNoParity, B9600, PARODD, 0, false},
        LineCase{"OddMissesEven", 5, 0, kEvenParity, B9600, PARENB | PARODD, 0, false},
        LineCase{"NoneMissesOdd", 5, 0, kOddParity, B9600, 0, 0, false},
        LineCase{"EvenMissesOdd", 5, 0, kOddParity, B9600, PARENB, 0, false},
        LineCase{"EvenMeetsEven", 5, 0, kEvenParity, B9600, PARENB, 0, true},
        LineCase{"EvenMissesNone", 5, 0, kNoParity, B9600, PARENB, 0, false},
        LineCase{"InputCheckMissesNone", 5, 0, kNoParity, B9600, 0, INPCK, false},
        LineCase{"InputCheckMeetsEven", 5, 0, kEvenParity, B9600, 0, INPCK, true},
        // Even parity with PARENB cleared, as Linux keeps it, cannot be told from none.
        LineCase{"NothingShownMeetsEven", 5, 0, kEvenParity, B9600, 0, 0, true}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace modulesim
