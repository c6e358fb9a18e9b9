// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "cli/Output.h"
#include "cli/Links.h"
#include "link/ReplyTimeout.h"

#include <gtest/gtest.h>

#include <sstream>

namespace cli {
namespace {

Record readAll() {
    return {{"address", 1},
            {"temperatures_c", Value::List{Tenths{253}, Tenths{-15}, Value(), Tenths{1000}}},
            {"offsets_c", Value::List{Tenths{0}, Tenths{-5}, Tenths{127}, Tenths{-128}}},
            {"station_address", 1},
            {"baud", 9600},
            {"stop_bits", "1"},
            {"parity", "none"},
            {"id", 4660}};
}

std::string printed(Format format, const Record& record) {
    std::ostringstream out;
    print(out, format, record);
    return out.str();
}

TEST(Output, TenthsAlwaysShowOneDecimal) {
    const struct {
        int tenths;
        const char* text;
    } cases[] = {{0, "0.0"},   {253, "25.3"},   {-15, "-1.5"},
                 {-5, "-0.5"}, {1000, "100.0"}, {-2047, "-204.7"}};
    for (const auto& c : cases) {
        EXPECT_EQ(tenthsText(c.tenths), c.text);
    }
}

TEST(Output, JsonKeepsKeyOrderAndMarksAChannelInErrorNull) {
    EXPECT_EQ(printed(Format::Json, readAll()),
              R"({"address":1,"temperatures_c":[25.3,-1.5,null,100.0],)"
              R"("offsets_c":[0.0,-0.5,12.7,-12.8],"station_address":1,"baud":9600,)"
              R"("stop_bits":"1","parity":"none","id":4660})"
              "\n");
}

TEST(Output, JsonEscapesTexts) {
    EXPECT_EQ(toJson(Value("a\"b\\c\n\x01")), R"("a\"b\\c\n\u0001")");
}

TEST(Output, CsvIsAHeaderAndOneRowWithEmptyCellsForNull) {
    EXPECT_EQ(printed(Format::Csv, readAll()),
              "address,temperatures_c_1,temperatures_c_2,temperatures_c_3,temperatures_c_4,"
              "offsets_c_1,offsets_c_2,offsets_c_3,offsets_c_4,station_address,baud,stop_bits,"
              "parity,id\n"
              "1,25.3,-1.5,,100.0,0.0,-0.5,12.7,-12.8,1,9600,1,none,4660\n");
    EXPECT_EQ(csvRow({{"description", "USB, \"FT232\""}}), R"("USB, ""FT232""")");
}

// A name from a configuration is text however it looks; a temperature of ours,
// negative or not, stays a number a spreadsheet can add up.
TEST(Output, CsvDefusesTextThatLooksLikeAFormulaButNotOurNumbers) {
    EXPECT_EQ(csvRow({{"station", "=cmd|' /C calc'!A0"},
                      {"sensor", "-inlet"},
                      {"temperatures_c", Value::List{Tenths{-15}, Value(), Tenths{253}}},
                      {"address", -1}}),
              "\"'=cmd|' /C calc'!A0\",\"'-inlet\",-1.5,,25.3,-1");
}

TEST(Output, TableShowsLabelsAndErrorForAChannelInError) {
    const std::string text = printed(Format::Table, readAll());
    EXPECT_NE(text.find("Temperatures (°C)  25.3  -1.5  error  100.0\n"), std::string::npos)
        << text;
    EXPECT_NE(text.find("Station address    1\n"), std::string::npos) << text;
}

TEST(Output, RowsAsJsonArrayAndAlignedTable) {
    const std::vector<Record> rows{
        {{"address", 1},
         {"id", 101},
         {"temperatures_c", Value::List{Tenths{1}, Tenths{2}, Tenths{3}, Tenths{4}}}},
        {{"address", 205},
         {"id", 7},
         {"temperatures_c", Value::List{Value(), Value(), Value(), Value()}}},
    };
    std::ostringstream json;
    print(json, Format::Json, rows);
    EXPECT_EQ(json.str(), R"([{"address":1,"id":101,"temperatures_c":[0.1,0.2,0.3,0.4]},)"
                          R"({"address":205,"id":7,"temperatures_c":[null,null,null,null]}])"
                          "\n");
    std::ostringstream table;
    print(table, Format::Table, rows);
    EXPECT_EQ(table.str(), "Address  ID   Temperatures (°C)\n"
                           "1        101  0.1  0.2  0.3  0.4\n"
                           "205      7    error  error  error  error\n");
}

TEST(ReplyTimeout, FollowsTheRate) {
    const struct {
        int baud;
        long long ms;
    } cases[] = {{300, 967}, {1200, 280}, {9600, 79}, {19200, 65}, {115200, 53}};
    for (const auto& c : cases) {
        EXPECT_EQ(defaultReplyTimeout(c.baud).count(), c.ms) << c.baud;
    }
}

} // namespace
} // namespace cli
