// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "cli/Arguments.h"
#include "cli/Exit.h"

#include <gtest/gtest.h>

namespace cli {
namespace {

using namespace std::chrono_literals;

// Gives the refusal text so that a caller can search it for the offending word. The exit code is
// checked here, so every refusal that comes through here must be a usage error. An accepted
// command line marks the test failed but does not stop it, so the later rows of a table still run;
// an exception of another type passes through.
std::string usageMessage(const std::vector<std::string>& argv) {
    try {
        parseArguments(argv);
    } catch (const Failure& failure) {
        EXPECT_EQ(failure.exit(), Exit::Usage);
        return failure.what();
    }
    ADD_FAILURE() << "accepted";
    return {};
}

TEST(Arguments, OptionsStandBeforeOrAfterTheCommand) {
    // One command line in three orders. Between them they mix the "--name value" and
    // "--name=value" spellings and put "all" both next to its command and after options, so the
    // parser has to sort words from options wherever they stand.
    const std::vector<std::vector<std::string>> forms{
        {"read", "all", "--json", "--port", "/dev/ttyUSB0", "--baud", "19200"},
        {"--json", "--port", "/dev/ttyUSB0", "read", "--baud=19200", "all"},
        {"--port=/dev/ttyUSB0", "--baud", "19200", "--json", "read", "all"},
    };
    for (const auto& argv : forms) {
        const Invocation in = parseArguments(argv);
        EXPECT_EQ(in.command, "read");
        EXPECT_EQ(in.args, std::vector<std::string>{"all"});
        EXPECT_EQ(in.port, "/dev/ttyUSB0");
        EXPECT_EQ(in.line.baud, 19200);
        EXPECT_EQ(in.format, Format::Json);
    }
}

TEST(Arguments, NegativeValuesAreWordsNotOptions) {
    // The -1.5 begins with a dash like an option but has to stay the third word, or a negative
    // offset could not be set. The real option after it must still be recognised.
    const Invocation in = parseArguments({"set", "offset", "2", "-1.5", "--address", "7"});
    EXPECT_EQ(in.args, (std::vector<std::string>{"offset", "2", "-1.5"}));
    EXPECT_EQ(in.address(), 7);
}

TEST(Arguments, CommandOptions) {
    // The comma list is kept whole in addresses and in the order given. Several stations are for
    // watch alone; the table of bad usage refuses "1,2" for read.
    const Invocation in = parseArguments({"watch", "--interval", "0.2", "--count", "5", "--address",
                                          "1,2,5", "--output", "log.csv"});
    EXPECT_EQ(in.interval, 200ms);
    EXPECT_EQ(in.count, 5);
    EXPECT_EQ(in.addresses, (std::vector<int>{1, 2, 5}));
    EXPECT_EQ(in.output, "log.csv");

    // The --to- options hold the line the module is to move to. They are kept apart from --baud,
    // --stop and --parity, which say how to reach it now.
    const Invocation line = parseArguments({"set", "line", "--to-baud", "115200", "--to-stop", "2",
                                            "--to-parity", "even", "--restart"});
    EXPECT_EQ(line.toBaud, 115200);
    EXPECT_EQ(line.toStopBits, 2);
    EXPECT_EQ(line.toParity, Parity::Even);
    EXPECT_TRUE(line.restart);

    const Invocation find = parseArguments({"find", "--both-stops", "--parity", "odd"});
    EXPECT_TRUE(find.bothStops);
    // The parity value alone cannot show whether the user chose it, since the default line has one
    // too. This flag makes the difference, and find narrows its search by it.
    EXPECT_TRUE(find.parityGiven);
    EXPECT_FALSE(parseArguments({"find"}).parityGiven) << "every parity unless one is named";
    EXPECT_TRUE(parseArguments({"apply", "f.json", "--with-address"}).withAddress);
}

TEST(Arguments, DefaultsAreTheModulesFactorySettings) {
    const Invocation in = parseArguments({"read"});
    EXPECT_EQ(in.line, (Line{9600, 1, Parity::None}));
    EXPECT_EQ(in.address(), 1);
    EXPECT_EQ(in.format, Format::Table);
    // An absent timeout is not a zero one: it leaves the wait to be worked out from the baud rate.
    EXPECT_FALSE(in.timeout.has_value());
    EXPECT_EQ(in.interval, 1s);
}

TEST(Arguments, HelpAndVersionNeedNoCommand) {
    EXPECT_TRUE(parseArguments({"--help"}).help);
    EXPECT_TRUE(parseArguments({"-h"}).help);
    EXPECT_TRUE(parseArguments({"--version"}).version);
    const Invocation perCommand = parseArguments({"scan", "--help"});
    EXPECT_TRUE(perCommand.help);
    EXPECT_EQ(perCommand.command, "scan");
    // The word after help takes the place of the command, so this names watch just as "watch
    // --help" would.
    EXPECT_EQ(parseArguments({"help", "watch"}).command, "watch");
}

TEST(Arguments, BadUsageIsRefusedNamingTheWord) {
    // Each row pairs a command line with text that its message must contain. Many values lie just
    // past a limit: address 248, channel 5, count 0. The rates fail for different reasons: 12345
    // is no rate of the module, while 43000 is one that a PC line cannot run.
    const struct {
        std::vector<std::string> argv;
        std::string named;
    } cases[] = {
        {{"read", "--bogus"}, "--bogus"},
        {{"read", "--port"}, "--port needs a value"},
        {{"read", "--json=1"}, "--json takes no value"},
        {{"frobnicate"}, "frobnicate"},
        {{"read", "--baud", "43000"}, "43000"},
        {{"read", "--baud", "56000"}, "56000"},
        {{"read", "--baud", "12345"}, "not a rate of the module"},
        {{"read", "--baud", "fast"}, "--baud"},
        {{"read", "--stop", "1.5"}, "1.5 stop bits"},
        {{"read", "--stop", "3"}, "--stop"},
        {{"read", "--parity", "mark"}, "mark"},
        {{"read", "--address", "248"}, "--address"},
        {{"read", "--address", "-1"}, "--address"},
        {{"read", "--address", "1,2"}, "only watch"},
        {{"read", "--timeout", "0"}, "--timeout"},
        {{"read", "--to-baud", "9600"}, "--to-baud belongs to the command set"},
        {{"read", "--interval", "1"}, "--interval belongs to the commands watch and calibrate"},
        {{"watch", "--record", "r.csv"},
         "--record belongs to the commands commission and calibrate"},
        {{"scan", "--both-stops"}, "--both-stops belongs to the command find"},
        {{"dump", "--with-address"}, "--with-address belongs to the command apply"},
        {{"scan", "--from", "10", "--to", "5"}, "--from 10"},
        {{"watch", "--interval", "0.1234567"}, "--interval"},
        {{"watch", "--interval", "-1"}, "--interval"},
        {{"watch", "--interval", "1."}, "--interval"},
        {{"watch", "--count", "0"}, "--count"},
        {{"commission", "--set-line", "19200,7E1"}, "8 data bits"},
        {{"commission", "--set-line", "43000,8N1"}, "a PC line cannot run it"},
        {{"commission", "--first", "248"}, "--first"},
        {{"calibrate", "--channel", "5"}, "--channel"},
        {{"calibrate", "--channel", "1,1"}, "channel 1 is given twice"},
        {{"calibrate", "--samples", "1"}, "--samples"},
        {{"calibrate", "--reference", "37.05"}, "--reference"},
        {{"backup", "d", "--addresses", "20-1"}, "'20-1' runs backwards"},
        {{"backup", "d", "--addresses", "1-3,2"}, "station 2 is given twice"},
        {{"backup", "d", "--replacement"}, "--replacement belongs to the command restore"},
    };
    for (const auto& c : cases) {
        const std::string message = usageMessage(c.argv);
        // Only a part of the message is compared, so its wording can change as long as it still
        // names what was wrong.
        EXPECT_NE(message.find(c.named), std::string::npos)
            << "message: " << message << "\nfor: " << ::testing::PrintToString(c.argv);
    }
}

TEST(Arguments, JobOptions) {
    const Invocation commission =
        parseArguments({"commission", "--first", "12", "--last", "20", "--factory-address", "247",
                        "--set-line", "19200,8E2", "--record", "c.csv"});
    EXPECT_EQ(commission.first, 12);
    EXPECT_EQ(commission.last, 20);
    EXPECT_EQ(commission.factoryAddress, 247);
    // The short form reads as baud, data bits, parity and stop bits: 19200,8E2 gives 19200, even
    // parity and 2 stop bits. Data bits have no field in Line; anything but 8 is refused.
    EXPECT_EQ(commission.setLine, (Line{19200, 2, Parity::Even}));
    EXPECT_EQ(commission.record, "c.csv");
    const Invocation calibrate =
        parseArguments({"calibrate", "--channel", "3,1", "--reference", "-0.5", "--samples", "4",
                        "--max-spread", "0.5", "--interval", "0.5", "--dry-run"});
    // Channels count from 1 on the command line and from 0 in the result, so 3,1 becomes 2,0. The
    // order given is kept.
    EXPECT_EQ(calibrate.channels, (std::vector<int>{2, 0}));
    // Temperatures are held as whole tenths, so -0.5 is -5 and no rounding comes in.
    EXPECT_EQ(calibrate.referenceTenths, -5);
    EXPECT_EQ(calibrate.samples, 4);
    EXPECT_EQ(calibrate.maxSpreadTenths, 5);
    EXPECT_TRUE(calibrate.dryRun);
    const Invocation backup = parseArguments({"backup", "d", "--addresses", "1-3,31,5"});
    // A range is spread out where it stands and the list is not sorted, so 31 stays ahead of 5.
    EXPECT_EQ(backup.stationList, (std::vector<int>{1, 2, 3, 31, 5}));
}

TEST(Arguments, Tenths) {
    // The limits -128 and 127 are both allowed. -0.5 needs its own row because the sign has to
    // survive a whole part of zero.
    const struct {
        std::string text;
        int tenths;
    } good[] = {{"0", 0}, {"1.5", 15}, {"-1.5", -15}, {"-0.5", -5}, {"12.7", 127}, {"-12.8", -128}};
    for (const auto& c : good) {
        EXPECT_EQ(parseTenths(c.text, -128, 127, "offset"), c.tenths) << c.text;
    }
    // The first two are well formed but one tenth outside the range. The rest are bad spellings,
    // such as a second decimal, a comma, a missing digit on either side of the point, an exponent
    // or a plus sign.
    for (const std::string bad :
         {"12.8", "-12.9", "1.25", "1,5", "", "-", ".5", "1.", "1e1", "+1"}) {
        EXPECT_THROW(parseTenths(bad, -128, 127, "offset"), Failure) << bad;
    }
}

TEST(Arguments, Seconds) {
    EXPECT_EQ(parseSeconds("0.2", "i"), 200ms);
    EXPECT_EQ(parseSeconds("1", "i"), 1s);
    EXPECT_EQ(parseSeconds("2.5", "i"), 2500ms);
    // Six decimals reach down to one microsecond, the finest step accepted; 0.1234567 is refused
    // in the table of bad usage.
    EXPECT_EQ(parseSeconds("0.000001", "i"), 1us);
    // Zero parses here, so a caller that needs a positive time has to check that itself.
    EXPECT_EQ(parseSeconds("0", "i"), 0us);
    for (const std::string bad : {"", ".", "abc", "1e3", "0.2s", "1.2.3"}) {
        EXPECT_THROW(parseSeconds(bad, "i"), Failure) << bad;
    }
}

} // namespace
} // namespace cli
