#include "modulesim/LineMatch.h"

#include <gtest/gtest.h>

namespace modulesim {
namespace {

struct LineCase {
    const char* name;
    int moduleBaudIndex;
    int moduleStopIndex;
    speed_t speed;
    tcflag_t flags;
    bool matches;
};

class ModuleSimLineMatch : public ::testing::TestWithParam<LineCase> {};

TEST_P(ModuleSimLineMatch, ComparesRateAndStopBitsOnly) {
    const auto& c = GetParam();
    termios line{};
    cfmakeraw(&line);
    cfsetispeed(&line, c.speed);
    cfsetospeed(&line, c.speed);
    line.c_cflag |= c.flags;
    LineSettings module;
    module.baudIndex = c.moduleBaudIndex;
    module.stopBitIndex = c.moduleStopIndex;
    EXPECT_EQ(lineMatches(line, module), c.matches);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, ModuleSimLineMatch,
    ::testing::Values(LineCase{"SameRate", 5, 0, B9600, 0, true},
                      LineCase{"OtherRate", 5, 0, B19200, 0, false},
                      LineCase{"LowestRate", 0, 0, B300, 0, true},
                      LineCase{"HighestRate", 11, 0, B115200, 0, true},
                      LineCase{"MasterTwoStopBits", 5, 0, B9600, CSTOPB, false},
                      LineCase{"ModuleTwoStopBits", 5, 2, B9600, CSTOPB, true},
                      LineCase{"ModuleTwoStopBitsMasterOne", 5, 2, B9600, 0, false},
                      LineCase{"OneAndAHalfMeetsTwo", 5, 1, B9600, CSTOPB, true},
                      LineCase{"ParityIgnored", 5, 0, B9600, PARENB | PARODD, true},
                      LineCase{"Rate43000NeverMatches", 8, 0, B38400, 0, false},
                      LineCase{"Rate56000NeverMatches", 9, 0, B57600, 0, false}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace modulesim
