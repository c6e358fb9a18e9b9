// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "serial/Global.h"

#include "device/Quantities.h"

#include <gtest/gtest.h>

namespace {

struct BaudCase {
    std::int32_t rate;
    std::int32_t code;
};
void PrintTo(const BaudCase& c, std::ostream* os) {
    *os << c.rate;
}

class BaudToCodeTable : public testing::TestWithParam<BaudCase> {};

TEST_P(BaudToCodeTable, MatchesExactly) {
    EXPECT_EQ(Global::BaudToCode(GetParam().rate), GetParam().code);
}

INSTANTIATE_TEST_SUITE_P(Rates, BaudToCodeTable,
                         testing::Values(BaudCase{9600, 12}, BaudCase{50, 0}, BaudCase{115200, 16},
                                         BaudCase{921600, 19}, BaudCase{134, 3}, BaudCase{135, -1},
                                         BaudCase{43000, -1}, BaudCase{56000, -1},
                                         BaudCase{14400, -1}, BaudCase{0, -1}, BaudCase{-9600, -1},
                                         BaudCase{300, 5}, BaudCase{57600, 15}),
                         [](const auto& info) {
                             const auto rate = info.param.rate;
                             return rate < 0 ? "minus_" + std::to_string(-rate)
                                             : std::to_string(rate);
                         });

TEST(InitParamTables, FillsOncePerRun) {
    Global::InitParamTables();
    Global::InitParamTables();
    EXPECT_EQ(Global::ParamTableFills(), 1);
    EXPECT_EQ(Global::BaudToCode(9600), 12);
}

// The device table's PC mark and the serial library's codes say the same of every
// rate the module offers, so that the console never sets a module to a rate at
// which it could not open the port itself.
TEST(BaudToCode, HasACodeForExactlyTheRatesTheDeviceTableMarksForAPcLine) {
    for (const device::ListEntry& entry : device::kBaudRates) {
        SCOPED_TRACE(std::string(entry.text));
        EXPECT_EQ(Global::BaudToCode(std::stoi(std::string(entry.text))) >= 0, entry.pcLine);
    }
}

} // namespace
