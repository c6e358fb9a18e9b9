// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "cli/Settings.h"
#include "cli/Exit.h"
#include "cli/Output.h"

#include <gtest/gtest.h>

namespace cli {
namespace {

TEST(Settings, ReadsADump) {
    const Settings s = parseSettings(R"({
        "station_address": 12, "baud": 19200, "stop_bits": "2", "parity": "even",
        "offsets_c": [1.5, -0.5, 12.7, -12.8], "id": 4660 })");
    EXPECT_EQ(s.stationAddress, 12);
    EXPECT_EQ(s.baud, 19200);
    EXPECT_EQ(s.stopBits, 2);
    EXPECT_EQ(s.parity, Parity::Even);
    EXPECT_EQ(s.offsets, (Offsets{15, -5, 127, -128}));
    EXPECT_EQ(s.id, 4660);
}

TEST(Settings, WhatDumpWritesApplyReads) {
    const Record dumped = settingsRecord(7, {57600, "1", Parity::Odd}, {3, -2, 0, 100}, 99);
    const Settings s = parseSettings(toPrettyJson(dumped));
    EXPECT_EQ(s.stationAddress, 7);
    EXPECT_EQ(s.baud, 57600);
    EXPECT_EQ(s.stopBits, 1);
    EXPECT_EQ(s.parity, Parity::Odd);
    EXPECT_EQ(s.offsets, (Offsets{3, -2, 0, 100}));
}

TEST(Settings, StopBitsAsATextOrANumber) {
    const struct {
        const char* json;
        int stopBits;
    } cases[] = {
        {R"({"stop_bits": "1"})", 1}, {R"({"stop_bits": "2"})", 2}, {R"({"stop_bits": 1})", 1},
        {R"({"stop_bits": 2})", 2},   {R"({"stop_bits": 2.0})", 2},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parseSettings(c.json).stopBits, c.stopBits) << c.json;
    }
}

TEST(Settings, APartialFileIsEnough) {
    const Settings s = parseSettings(R"({"offsets_c": [0, 0, 0, 0.1]})");
    EXPECT_EQ(s.offsets, (Offsets{0, 0, 0, 1}));
    EXPECT_FALSE(s.stationAddress || s.baud || s.stopBits || s.parity);
}

TEST(Settings, EveryWrongKeyOrValueIsNamed) {
    const struct {
        const char* json;
        const char* named;
    } cases[] = {
        {R"({"baudrate": 9600})", "key 'baudrate': unknown"},
        {R"({"baud": 9600, "baud": 19200})", "key 'baud': given twice"},
        {R"({"station_address": 0})", "key 'station_address'"},
        {R"({"station_address": 248})", "key 'station_address'"},
        {R"({"station_address": 1.5})", "key 'station_address'"},
        {R"({"station_address": "1"})", "key 'station_address'"},
        {R"({"baud": 43000})", "key 'baud'"},
        {R"({"baud": 56000})", "key 'baud'"},
        {R"({"baud": 9601})", "key 'baud'"},
        {R"({"stop_bits": "1.5"})", "key 'stop_bits'"},
        {R"({"stop_bits": 1.5})", "key 'stop_bits': 1.5 is not 1 or 2"},
        {R"({"stop_bits": 3})", "key 'stop_bits': 3 is not 1 or 2"},
        {R"({"stop_bits": true})", "key 'stop_bits': not a text"},
        {R"({"parity": "NONE"})", "key 'parity'"},
        {R"({"offsets_c": [1, 2, 3]})", "key 'offsets_c'"},
        {R"({"offsets_c": [1, 2, 3, 12.8]})", "key 'offsets_c'"},
        {R"({"offsets_c": [1, 2, 3, 1.25]})", "key 'offsets_c'"},
        {R"({"offsets_c": [1, 2, 3, "4"]})", "key 'offsets_c'"},
        {R"({"id": -1})", "key 'id'"},
        {R"({"id": 4660})", "no setting to write"},
        {R"({})", "no setting to write"},
        {R"([1, 2])", "not a JSON object"},
        {R"({"baud": 9600)", "not a JSON file"},
        {"", "not a JSON file"},
    };
    for (const auto& c : cases) {
        try {
            parseSettings(c.json);
            ADD_FAILURE() << "accepted: " << c.json;
        } catch (const Failure& failure) {
            EXPECT_EQ(failure.exit(), Exit::Usage);
            const std::string message = failure.what();
            EXPECT_NE(message.find(c.named), std::string::npos) << message << "\nfor: " << c.json;
            EXPECT_NE(message.find("nothing written"), std::string::npos) << message;
        }
    }
}

TEST(Settings, ReadsAnyValidJsonLayout) {
    const Settings s = parseSettings(
        "\t{\"offsets_c\" :\r\n[-0.5e1, 0.1E1, 0, 5e-1], \"parity\": \"od\\u0064\"} ");
    EXPECT_EQ(s.offsets, (Offsets{-50, 10, 0, 5}));
    EXPECT_EQ(s.parity, Parity::Odd);
}

TEST(Settings, RefusesWhatIsNotJson) {
    for (const std::string& bad : std::vector<std::string>{
             "", "{", "[1,]", "{\"a\" 1}", "01", "1.", "-", "\"\\x\"", "\"a", "tru", "[1] 2",
             "\"\\ud800\"", "{\"a\":1,}", "1e", std::string("\"a\x01\""), "{\"baud\": 9600}}",
             "[1e400]", "{\"offsets_c\": [-1e65535, 0, 0, 0]}"}) {
        try {
            parseSettings(bad);
            ADD_FAILURE() << "accepted: " << bad;
        } catch (const Failure& failure) {
            EXPECT_EQ(std::string(failure.what()).rfind("not a JSON", 0), 0U)
                << failure.what() << "\nfor: " << bad;
        }
    }
}

TEST(Settings, DeepNestingIsRefusedNotBuilt) {
    const std::string deep = std::string(100000, '[') + std::string(100000, ']');
    try {
        parseSettings(deep);
        ADD_FAILURE() << "accepted";
    } catch (const Failure& failure) {
        EXPECT_NE(std::string(failure.what()).find("nested too deeply"), std::string::npos)
            << failure.what();
    }
}

TEST(Settings, AKeyTwiceIsNamedAtAnyDepthButNotAcrossObjects) {
    EXPECT_THROW(parseSettings(R"({"offsets_c": [0, 0, 0, 0], "x": {"a": 1, "a": 2}})"), Failure);
    // The same key in two sibling objects is no repeat; "x" is what is refused here.
    try {
        parseSettings(R"({"x": [{"a": 1}, {"a": 2}]})");
        ADD_FAILURE() << "accepted";
    } catch (const Failure& failure) {
        EXPECT_NE(std::string(failure.what()).find("key 'x': unknown"), std::string::npos)
            << failure.what();
    }
}

// Whose address a dump's station_address is: the module's own dump restores it,
// another module's keeps the module where it is unless asked.
TEST(Settings, ApplyWritesTheAddressOfItsOwnModuleOnly) {
    constexpr int kModule = 1;
    constexpr int kModuleId = 4660;
    const struct {
        const char* name;
        std::optional<int> address; // the file's
        std::optional<int> id;      // the file's
        bool withAddress;
        int written;
        const char* note; // empty: none
        bool idRead;
    } cases[] = {
        {"no address in the file", std::nullopt, 99, false, kModule, "", false},
        {"the module's own address", kModule, 99, false, kModule, "", false},
        {"its own dump", 4, kModuleId, false, 4, "", true},
        {"another module's dump", 4, 99, false, kModule,
         "apply: keeping station address 1, not the file's 4: the file is module 99's, this is "
         "module 4660 (--with-address writes it)",
         true},
        {"no id to tell", 4, std::nullopt, false, kModule,
         "apply: keeping station address 1, not the file's 4: the file has no id to show it is "
         "this module's (--with-address writes it)",
         false},
        {"asked", 4, 99, true, 4, "", false},
        {"asked, no id", 4, std::nullopt, true, 4, "", false},
    };
    for (const auto& c : cases) {
        Settings file;
        file.stationAddress = c.address;
        file.id = c.id;
        bool idRead = false;
        const AddressChoice choice = applyAddress(
            file, kModule,
            [&] {
                idRead = true;
                return kModuleId;
            },
            c.withAddress);
        EXPECT_EQ(choice.address, c.written) << c.name;
        EXPECT_EQ(choice.note.value_or(""), c.note) << c.name;
        EXPECT_EQ(idRead, c.idRead) << c.name << ": the ID is read only when it decides";
    }
}

} // namespace
} // namespace cli
