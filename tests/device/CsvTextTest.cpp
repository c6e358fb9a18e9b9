// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "device/CsvText.h"

#include <gtest/gtest.h>

namespace device {
namespace {

TEST(CsvText, FormulasAreDefusedAndQuotedPlainTextStaysAsItIs) {
    const struct {
        std::string_view text;
        std::string_view cell;
    } cases[] = {
        {"", ""},
        {"oven-1", "oven-1"},
        {"/dev/ttyUSB0", "/dev/ttyUSB0"},
        {"a,b", "\"a,b\""},
        {"say \"hi\"", "\"say \"\"hi\"\"\""},
        {"two\nlines", "\"two\nlines\""},
        {"=HYPERLINK(\"http://x\")", "\"'=HYPERLINK(\"\"http://x\"\")\""},
        {"+1", "\"'+1\""},
        {"-1.5", "\"'-1.5\""},
        {"@SUM(A1)", "\"'@SUM(A1)\""},
        {"\tcmd", "\"'\tcmd\""},
        {"\rcmd", "\"'\rcmd\""},
        {"=1,2", "\"'=1,2\""},
        // Only the first character makes a formula.
        {"a=b", "a=b"},
        {" =1", " =1"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CsvText(c.text), c.cell) << c.text;
    }
}

} // namespace
} // namespace device
