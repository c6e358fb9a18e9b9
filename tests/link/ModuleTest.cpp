// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The module's registers as tmctl sees them, through the device library's
// decoding and checks, on a register map in memory: no line, no timing.
#include "link/Module.h"
#include "link/Fault.h"
#include "link/Line.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace links {
namespace {

class RegisterMap : public ModbusLink {
public:
    std::map<std::uint16_t, std::uint16_t> registers;
    int writes = 0;
    bool silent = false;

    Reply<std::vector<std::uint16_t>> readRegisters(int, std::uint16_t first, int count) override {
        if (silent) {
            return NoReply{"silence"};
        }
        std::vector<std::uint16_t> values;
        for (int i = 0; i < count; ++i) {
            values.push_back(registers[static_cast<std::uint16_t>(first + i)]);
        }
        return values;
    }
    Reply<Written> writeRegister(int, std::uint16_t address, std::uint16_t value) override {
        if (silent) {
            return NoReply{"silence"};
        }
        ++writes;
        registers[address] = value;
        return Written{};
    }
    Reply<Written> writeRegisters(int, std::uint16_t first,
                                  std::span<const std::uint16_t> values) override {
        ++writes;
        for (std::size_t i = 0; i < values.size(); ++i) {
            registers[static_cast<std::uint16_t>(first + i)] = values[i];
        }
        return Written{};
    }
    Reply<std::vector<std::uint16_t>> probe() override { return std::vector<std::uint16_t>{}; }
};

TEST(Module, ReadsDecodeTheRegisters) {
    RegisterMap map;
    // Temperatures 25.3, -0.1, the error mark (F8 00), -204.7 (F8 01).
    map.registers = {{0x0028, 253},    {0x0029, 0xFFFF}, {0x002A, 0xF800}, {0x002B, 0xF801},
                     {0x01F4, 0xFF80}, {0x01F5, 127},    {0x01F6, 0},      {0x01F7, 0xFFFD},
                     {0x0001, 0xFFFF}, {0x0021, 40000},  {0x0003, 0x010B}, {0x0008, 0x0001},
                     {0x0009, 0x0002}};
    Module module(map, 1);
    EXPECT_EQ(module.temperatures().value(), (Temperatures{253, -1, std::nullopt, -2047}));
    EXPECT_EQ(module.offsets().value(), (Offsets{-128, 127, 0, -3}));
    EXPECT_EQ(module.stationAddress().value(), 65535);
    EXPECT_EQ(module.id().value(), 40000);
    // A list index is the low byte alone: 01 0B is 115200.
    EXPECT_EQ(module.line().value(), (ModuleLine{115200, "1.5", Parity::Even}));
}

TEST(Module, SilenceIsAReadsResultButAWritesFailure) {
    RegisterMap map;
    map.silent = true;
    Module module(map, 1);
    EXPECT_FALSE(module.temperatures().answered());
    EXPECT_FALSE(module.line().answered());
    EXPECT_EQ(module.id().noReply().message, "silence");
    try {
        module.writeStationAddress(2);
        ADD_FAILURE() << "a write without a reply was taken as done";
    } catch (const LinkError& failure) {
        EXPECT_EQ(failure.fault(), Fault::NoReply);
        EXPECT_STREQ(failure.what(), "silence");
    }
    // A module may restart before its reply is out: the caller decides.
    EXPECT_FALSE(module.restart().answered());
}

TEST(Module, AnIndexOutsideTheListsReadsAsNothing) {
    RegisterMap map;
    map.registers = {{0x0003, 12}, {0x0008, 3}, {0x0009, 0xFF}};
    EXPECT_EQ(Module(map, 1).line().value(), (ModuleLine{}));
}

TEST(Module, WritesCarryTheModulesRegisterValues) {
    RegisterMap map;
    Module module(map, 1);
    module.writeOffset(2, -3);
    module.writeOffsets({-128, 127, 1, 0});
    module.writeStationAddress(247);
    module.writeBaud(57600);
    module.writeStopBits(2);
    module.writeParity(Parity::Odd);
    EXPECT_TRUE(module.restart().answered());
    EXPECT_EQ(map.registers, (std::map<std::uint16_t, std::uint16_t>{{0x01F4, 0xFF80},
                                                                     {0x01F5, 127},
                                                                     {0x01F6, 1},
                                                                     {0x01F7, 0},
                                                                     {0x0001, 247},
                                                                     {0x0003, 10},
                                                                     {0x0008, 2},
                                                                     {0x0009, 1},
                                                                     {0x0025, 0x5AA5}}));
}

TEST(Module, AValueTheModuleDoesNotTakeIsNeverSent) {
    struct Case {
        std::string name;
        std::function<void(Module&)> write;
    };
    const std::vector<Case> cases{
        {"offset 12.8", [](Module& m) { m.writeOffset(0, 128); }},
        {"offset -12.9", [](Module& m) { m.writeOffset(0, -129); }},
        {"offsets with one too large",
         [](Module& m) {
             m.writeOffsets({0, 0, 0, 200});
         }},
        {"address 65536", [](Module& m) { m.writeStationAddress(65536); }},
        {"address -1", [](Module& m) { m.writeStationAddress(-1); }},
        {"a rate not in the list", [](Module& m) { m.writeBaud(14400); }},
        {"3 stop bits", [](Module& m) { m.writeStopBits(3); }},
    };
    for (const Case& c : cases) {
        RegisterMap map;
        Module module(map, 1);
        try {
            c.write(module);
            ADD_FAILURE() << c.name << ": taken";
        } catch (const LinkError& failure) {
            EXPECT_EQ(failure.fault(), Fault::Invalid) << c.name;
        }
        EXPECT_EQ(map.writes, 0) << c.name;
    }
}

TEST(Line, LookUpsFollowTheModulesLists) {
    EXPECT_EQ(pcRates(),
              (std::vector<int>{300, 600, 1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200}));
    EXPECT_EQ(indexOfBaud(43000), 8);
    EXPECT_EQ(indexOfBaud(56000), 9);
    EXPECT_EQ(indexOfBaud(14400), std::nullopt);
    EXPECT_EQ(baudOfIndex(11), 115200);
    EXPECT_EQ(baudOfIndex(12), std::nullopt);
    EXPECT_EQ(stopBitsOfIndex(0), "1");
    EXPECT_EQ(stopBitsOfIndex(1), "1.5");
    EXPECT_EQ(indexOfStopBits("1.5"), 1);
    EXPECT_EQ(indexOfStopBits("2"), 2);
}

TEST(Line, ThisToolsOwnNamesOnly) {
    struct Case {
        std::string text;
        std::optional<Parity> parity;
    };
    for (const Case& c : std::vector<Case>{{"none", Parity::None},
                                           {"odd", Parity::Odd},
                                           {"even", Parity::Even},
                                           {"NONE", std::nullopt},
                                           {"Even", std::nullopt},
                                           {"mark", std::nullopt},
                                           {"", std::nullopt}}) {
        EXPECT_EQ(parityFromName(c.text), c.parity) << c.text;
    }
    EXPECT_EQ(parityName(Parity::Even), "even");
    struct StopCase {
        std::string text;
        std::optional<int> stopBits;
    };
    for (const StopCase& c : std::vector<StopCase>{{"1", 1},
                                                   {"2", 2},
                                                   {"1.5", std::nullopt},
                                                   {"1.0", std::nullopt},
                                                   {"3", std::nullopt}}) {
        EXPECT_EQ(pcStopBits(c.text), c.stopBits) << c.text;
    }
}

} // namespace
} // namespace links
