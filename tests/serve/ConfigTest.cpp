// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "serve/config/Config.h"
#include "serve/CheckReport.h"
#include "serve/poll/RoundEstimate.h"
#include "serve/poll/StationReader.h"

#include <gtest/gtest.h>

#include <fstream>

namespace serve {
namespace {

using namespace std::chrono_literals;

constexpr const char* kExample = R"(interval = 5.0

[[line]]
name = "hall-2"
port = "/dev/ttyHALL2"
baud = 19200
parity = "even"
stop = 2
interval = 1.0
timeout_ms = 80

  [[line.station]]
  address = 1
  name = "oven-1"
  channels = ["inlet", "outlet", "", ""]

  [[line.station]]
  address = 247

[[line]]
name = "yard"
port = "/dev/ttyYARD"
gap_ms = 10

  [[line.station]]
  address = 3
)";

TEST(Config, ReadsEveryKeyAndFillsTheDefaults) {
    const ServeConfig config = parseConfig(kExample, "serve.toml");
    ASSERT_EQ(config.lines.size(), 2U);
    const LineConfig& hall = config.lines[0];
    EXPECT_EQ(hall.name, "hall-2");
    EXPECT_EQ(hall.port, "/dev/ttyHALL2");
    EXPECT_EQ(hall.settings, (LineSettings{19200, 2, Parity::Even}));
    EXPECT_EQ(hall.interval, 1s);
    EXPECT_EQ(hall.timeout, 80ms);
    EXPECT_EQ(hall.gap, std::nullopt);
    ASSERT_EQ(hall.stations.size(), 2U);
    EXPECT_EQ(hall.stations[0].name, "oven-1");
    EXPECT_EQ(hall.stations[0].channels[0], (ChannelExport{true, "inlet"}));
    EXPECT_EQ(hall.stations[0].channels[2], (ChannelExport{false, ""}));
    EXPECT_EQ(hall.stations[1].address, 247);
    EXPECT_EQ(hall.stations[1].channels[3], (ChannelExport{true, ""}));

    const LineConfig& yard = config.lines[1];
    EXPECT_EQ(yard.settings, (LineSettings{9600, 1, Parity::None}));
    EXPECT_EQ(yard.interval, 5s) << "the file's default";
    EXPECT_EQ(yard.gap, 10ms);
}

TEST(Config, CheckReportSaysWhatWouldBePolled) {
    EXPECT_EQ(checkReport(parseConfig(kExample, "serve.toml")),
              "serve.toml: 2 lines\n"
              "line hall-2: /dev/ttyHALL2, 19200 8E2, every 1 s, reply within 80 ms, gap 2.188 "
              "ms, shortest round 30.626 ms\n"
              "  address 1 oven-1: channels 1 inlet, 2 outlet\n"
              "  address 247: channels 1, 2, 3, 4\n"
              "line yard: /dev/ttyYARD, 9600 8N1, every 5 s, reply within 79 ms, gap 10 ms, "
              "shortest round 31.875 ms\n"
              "  address 3: channels 1, 2, 3, 4\n");
    EXPECT_TRUE(checkNotes(parseConfig(kExample, "serve.toml")).empty());
    const std::string oneChannel = "[[line]]\nname = \"l\"\nport = \"/dev/ttyL\"\n"
                                   "[[line.station]]\naddress = 5\nchannels = [\"\", \"lid\", "
                                   "\"\", \"\"]\n";
    const std::string report = checkReport(parseConfig(oneChannel, "serve.toml"));
    EXPECT_NE(report.find("  address 5: channel 2 lid\n"), std::string::npos) << report;
}

// 21 bytes a station at 10 bits a byte and 3.646 ms of gap: 25.521 ms a station
// at 9600 baud, so 40 stations need more than a second.
TEST(Config, CheckWarnsOfALineThatCannotAskAllItsStationsWithinItsInterval) {
    const auto lineOf = [](int stations, double interval, int baud) {
        std::string text = "[[line]]\nname = \"big\"\nport = \"/dev/ttyB\"\ninterval = " +
                           std::to_string(interval) + "\nbaud = " + std::to_string(baud) + "\n";
        for (int i = 1; i <= stations; ++i) {
            text += "[[line.station]]\naddress = " + std::to_string(i) + "\n";
        }
        return parseConfig(text, "serve.toml");
    };
    EXPECT_EQ(shortestRound(lineOf(39, 1, 9600).lines[0]), 39 * 25521us);
    EXPECT_TRUE(checkNotes(lineOf(39, 1, 9600)).empty());
    const std::vector<CheckNote> notes = checkNotes(lineOf(40, 1, 9600));
    ASSERT_EQ(notes.size(), 1U);
    EXPECT_FALSE(notes[0].fatal);
    EXPECT_EQ(notes[0].text, "warning: line big: its 40 stations take at least 1020.84 ms a "
                             "round, more than its interval of 1 s: rounds will be skipped (a "
                             "longer interval, a faster rate, or fewer stations per line)");
    EXPECT_TRUE(checkNotes(lineOf(40, 2, 9600)).empty());
    EXPECT_TRUE(checkNotes(lineOf(40, 1, 19200)).empty());
    const std::vector<CheckNote> one = checkNotes(lineOf(1, 0.1, 1200));
    ASSERT_EQ(one.size(), 1U);
    EXPECT_EQ(one[0].text.substr(0, 47), "warning: line big: its 1 station takes at least")
        << one[0].text;
}

TEST(Config, FrameGapIsThreeAndAHalfCharactersRoundedUpToTheMicrosecond) {
    EXPECT_EQ(frameGap({9600, 1, Parity::None}), 3646us);  // 35 bits: 3645.8 us
    EXPECT_EQ(frameGap({9600, 2, Parity::Even}), 4375us);  // 42 bits
    EXPECT_EQ(frameGap({115200, 1, Parity::None}), 304us); // 303.8 us
    EXPECT_EQ(frameGap({300, 1, Parity::None}), 116667us); // 116666.7 us
}

// A line with one station, the case's text put in where it belongs.
std::string withLine(const std::string& lineKeys, const std::string& stationKeys = "address = 1") {
    return "[[line]]\nname = \"a\"\nport = \"/dev/ttyA\"\n" + lineKeys + "\n[[line.station]]\n" +
           stationKeys + "\n";
}

TEST(Config, EveryErrorNamesFileLineAndKey) {
    const std::string twoLines = withLine("") + "[[line]]\nname = \"b\"\nport = \"/dev/ttyB\"\n"
                                                "[[line.station]]\naddress = 2\n";
    const struct {
        std::string text;
        std::string message;
    } cases[] = {
        {"intervall = 5\n" + withLine(""), "f.toml:1: intervall: unknown key"},
        {withLine("speed = 9600"), "f.toml:4: line[1].speed: unknown key"},
        {withLine("", "address = 1\nlabel = \"x\""),
         "f.toml:7: line[1].station[1].label: unknown key"},
        {"interval = \"5\"\n" + withLine(""),
         "f.toml:1: interval: a number of seconds is needed, not string"},
        {"interval = 0\n" + withLine(""),
         "f.toml:1: interval: seconds above 0 and at most 3600 are needed"},
        {withLine("baud = \"9600\""),
         "f.toml:4: line[1].baud: a whole number is needed, not string"},
        {withLine("baud = 9600.0"),
         "f.toml:4: line[1].baud: a whole number is needed, not floating"},
        {withLine("", "address = 0"), "f.toml:6: line[1].station[1].address: 0 is outside 1..247"},
        {withLine("", "address = 248"),
         "f.toml:6: line[1].station[1].address: 248 is outside 1..247"},
        {withLine("", "address = \"1\""),
         "f.toml:6: line[1].station[1].address: a whole number is needed, not string"},
        {withLine("", "name = \"x\""), "f.toml:5: line[1].station[1]: no address"},
        {withLine("", "address = 1\n[[line.station]]\naddress = 1"),
         "f.toml:8: line[1].station[2].address: address 1 is already station 1 of this line"},
        {twoLines + "[[line]]\nname = \"a\"\nport = \"/dev/ttyC\"\n[[line.station]]\naddress = 1\n",
         "f.toml:13: line[3].name: \"a\" is already line 1's name"},
        {twoLines + "[[line]]\nname = \"c\"\nport = \"/dev/ttyB\"\n[[line.station]]\naddress = 1\n",
         "f.toml:14: line[3].port: /dev/ttyB is already line 2's port"},
        {withLine("baud = 43000"), "f.toml:4: line[1].baud: 43000 baud: a PC line cannot run it"},
        {withLine("baud = 56000"), "f.toml:4: line[1].baud: 56000 baud: a PC line cannot run it"},
        {withLine("baud = 9601"), "f.toml:4: line[1].baud: 9601 baud: a PC line cannot run it"},
        {withLine("stop = 3"), "f.toml:4: line[1].stop: 1 or 2 stop bits"},
        {withLine("parity = \"NONE\""), "f.toml:4: line[1].parity: \"NONE\": none, odd or even"},
        {withLine("timeout_ms = 0"), "f.toml:4: line[1].timeout_ms: 0 is outside 1..1000"},
        {withLine("gap_ms = -1"), "f.toml:4: line[1].gap_ms: -1 is outside 0..1000"},
        {"[[line]]\nname = \"a\"\n[[line.station]]\naddress = 1\n", "f.toml:1: line[1]: no port"},
        {"[[line]]\nport = \"/dev/ttyA\"\n[[line.station]]\naddress = 1\n",
         "f.toml:1: line[1]: no name"},
        {"[[line]]\nname = \"a\"\nport = \"/dev/ttyA\"\n",
         "f.toml:1: line[1]: no [[line.station]]"},
        {withLine("", "address = 1\nchannels = [\"a\", \"b\"]"),
         "f.toml:7: line[1].station[1].channels: a list of 4 names is needed (\"\" for a channel "
         "not exported)"},
        {withLine("", "address = 1\nchannels = [\"a\", \"b\", 3, \"\"]"),
         "f.toml:7: line[1].station[1].channels[3]: a string is needed, not integer"},
        {"interval = 5\n", "f.toml: line: no [[line]] to poll"},
        {"line = 3\n", "f.toml:1: line: a list of tables is needed, not integer"},
        {withLine("name = \"b\""), "f.toml:4: value (\"name\") already exists."},
        {withLine("baud = "), "f.toml:4: missing value after key-value separator '='"},
        {withLine("valid = 400"),
         "f.toml:4: line[1].valid: [LOW, HIGH] in °C is needed, as [-50.0, 400.0]"},
        {withLine("valid = [-50, 0, 400]"),
         "f.toml:4: line[1].valid: [LOW, HIGH] in °C is needed, as [-50.0, 400.0]"},
        {withLine("valid = [\"-50\", 400]"),
         "f.toml:4: line[1].valid[1]: a temperature in °C is needed, not string"},
        {withLine("", "address = 1\nvalid = [400.0, -50.0]"),
         "f.toml:7: line[1].station[1].valid: the low bound is above the high one"},
        {withLine("", "address = 1\nvalid = [-50.0, 3276.8]"),
         "f.toml:7: line[1].station[1].valid[2]: a temperature from -3276.8 to 3276.7 °C is "
         "needed"},
        {withLine("valid = [nan, 400.0]"),
         "f.toml:4: line[1].valid[1]: a temperature from -3276.8 to 3276.7 °C is needed"},
        {withLine("share = \"10.0.0.5:1502\""),
         "f.toml:4: line[1].share: \"10.0.0.5:1502\": a share listens on loopback only"},
        {withLine("share = \"plant-gw:1502\""),
         "f.toml:4: line[1].share: \"plant-gw:1502\": a share listens on loopback only"},
        {withLine("share = \"127.0.0:1502\""),
         "f.toml:4: line[1].share: \"127.0.0:1502\": a share listens on loopback only"},
        {withLine("share = \"127.0.0.256:1502\""),
         "f.toml:4: line[1].share: \"127.0.0.256:1502\": a share listens on loopback only"},
        {withLine("share = \"127.0.0.1.5:1502\""),
         "f.toml:4: line[1].share: \"127.0.0.1.5:1502\": a share listens on loopback only"},
        {withLine("share = \"[::2]:1502\""),
         "f.toml:4: line[1].share: \"[::2]:1502\": a share listens on loopback only"},
        {withLine("share = \"1502\""),
         "f.toml:4: line[1].share: \"1502\": HOST:PORT is needed, as 127.0.0.1:1502"},
        {withLine("share = \"127.0.0.1:65536\""),
         "f.toml:4: line[1].share: \"127.0.0.1:65536\": HOST:PORT is needed"},
        {withLine("share = \":1502\""), "f.toml:4: line[1].share: \":1502\": HOST:PORT is needed"},
        {withLine("read_only = true"), "f.toml:4: line[1].read_only: only with a share"},
        {withLine("share = \"127.0.0.1:1502\"\nread_only = 1"),
         "f.toml:5: line[1].read_only: true or false is needed, not integer"},
        {withLine("share = \"127.0.0.1:1502\"") +
             "[[line]]\nname = \"b\"\nport = \"/dev/ttyB\"\nshare = \"127.0.0.1:1502\"\n"
             "[[line.station]]\naddress = 2\n",
         "f.toml:10: line[2].share: 127.0.0.1:1502 is already line 1's share"},
    };
    for (const auto& c : cases) {
        try {
            parseConfig(c.text, "f.toml");
            ADD_FAILURE() << "accepted:\n" << c.text;
        } catch (const ConfigError& error) {
            const std::string what = error.what();
            EXPECT_EQ(what.substr(0, c.message.size()), c.message) << c.text;
            EXPECT_EQ(what.find('\n'), std::string::npos) << "one line: " << what;
        }
    }
}

std::string nested(int depth, char open, char close) {
    return std::string(static_cast<std::size_t>(depth), open) +
           std::string(static_cast<std::size_t>(depth), close);
}

// What toml11 would read past its buffer on (a byte that is not UTF-8 in a literal
// string) or recurse on until the stack ends: refused with its line, before it
// parses; any other byte sequence that is not UTF-8 likewise.
TEST(Config, BytesThatAreNotUtf8AndDeepNestingAreRefusedWithTheirLine) {
    std::string deepInline = "x = ";
    for (int i = 0; i < 40; ++i) {
        deepInline += "{a = ";
    }
    deepInline += "1" + std::string(40, '}');
    const struct {
        std::string text;
        std::string message;
    } cases[] = {
        {withLine("", "address = 1\nname = 'K\xfchlraum'"), "f.toml:7: not UTF-8 (byte 0xFC)"},
        {withLine("", "address = 1\nname = \"K\xfchlraum\""), "f.toml:7: not UTF-8 (byte 0xFC)"},
        {withLine("", "address = 1\nname = '''K\nraum\xfc'''"), "f.toml:8: not UTF-8 (byte 0xFC)"},
        {"# K\xfchlraum\n" + withLine(""), "f.toml:1: not UTF-8 (byte 0xFC)"},
        {withLine("", "address = 1\nname = 'K\xc3'"), "f.toml:7: not UTF-8 (byte 0xC3)"},
        {withLine("", "address = 1\nname = 'K\xc0\x80'"), "f.toml:7: not UTF-8 (byte 0xC0)"},
        {withLine("", "address = 1\nname = 'K\xed\xa0\x80'"), "f.toml:7: not UTF-8 (byte 0xED)"},
        {withLine("", "address = 1\nname = 'K\xf4\x90\x80\x80'"),
         "f.toml:7: not UTF-8 (byte 0xF4)"},
        {withLine("") + "name = 'K\xc3", "f.toml:7: not UTF-8 (byte 0xC3)"},
        {"x = " + nested(7000, '[', ']') + "\n" + withLine(""),
         "f.toml:1: arrays and inline tables nest deeper than 32 levels"},
        {withLine("") + "x = " + nested(33, '[', ']'),
         "f.toml:7: arrays and inline tables nest deeper than 32 levels"},
        {deepInline, "f.toml:1: arrays and inline tables nest deeper than 32 levels"},
        // An escaped quote must not end the string early in the scan, nor a bracket
        // inside it count; what follows is counted as TOML reads it.
        {"x = \"\\\"[\"\ny = " + nested(40, '[', ']'),
         "f.toml:2: arrays and inline tables nest deeper than 32 levels"},
    };
    for (const auto& c : cases) {
        try {
            parseConfig(c.text, "f.toml");
            ADD_FAILURE() << "accepted:\n" << c.text.substr(0, 200);
        } catch (const ConfigError& error) {
            const std::string what = error.what();
            EXPECT_EQ(what.substr(0, c.message.size()), c.message) << c.text.substr(0, 200);
        }
    }
}

// What the refusals above must leave alone: UTF-8 names in any script, 32 levels,
// and brackets inside strings and comments, which nest nothing.
TEST(Config, Utf8NamesAndBracketsInsideStringsAreTaken) {
    const std::string brackets = nested(40, '[', ']');
    const std::string name = "K\xc3\xbchlraum \xe5\x86\xb7\xe5\xba\x93 \xf0\x9f\xa7\x8a";
    const ServeConfig config =
        parseConfig("# " + brackets + "\n" +
                        withLine("", "address = 1\nname = '" + name + "'\nchannels = [\"" +
                                         brackets + "\", '" + nested(40, '{', '}') + "', \"\"\"" +
                                         brackets + "\"\"\", '''" + brackets + "''']"),
                    "f.toml");
    ASSERT_EQ(config.lines.size(), 1U);
    EXPECT_EQ(config.lines[0].stations[0].name, name);
    EXPECT_EQ(config.lines[0].stations[0].channels[0].sensor, brackets);
    EXPECT_EQ(config.lines[0].stations[0].channels[3].sensor, brackets);
    try {
        parseConfig(withLine("") + "x = " + nested(32, '[', ']'), "f.toml");
        ADD_FAILURE() << "x is no key of a line";
    } catch (const ConfigError& error) {
        EXPECT_EQ(std::string(error.what()), "f.toml:7: line[1].station[1].x: unknown key")
            << "32 levels parse";
    }
}

std::string lineOn(const std::string& name, const std::string& port) {
    return "[[line]]\nname = \"" + name + "\"\nport = \"" + port +
           "\"\n[[line.station]]\naddress = 1\n";
}

TEST(Config, AShareIsOffByDefaultAndOnLoopbackOnly) {
    const struct {
        std::string keys;
        std::optional<ShareConfig> share;
    } cases[] = {
        {"", std::nullopt},
        {"share = \"127.0.0.1:1502\"", ShareConfig{"127.0.0.1", 1502, false}},
        {"share = \"127.3.2.1:1502\"\nread_only = true", ShareConfig{"127.3.2.1", 1502, true}},
        {"share = \"[::1]:0\"", ShareConfig{"::1", 0, false}},
        {"share = \"localhost:1502\"\nread_only = false", ShareConfig{"localhost", 1502, false}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parseConfig(withLine(c.keys), "f.toml").lines[0].share, c.share) << c.keys;
    }
    // Two lines may each take any free port.
    EXPECT_NO_THROW(parseConfig(withLine("share = \"127.0.0.1:0\"") +
                                    "[[line]]\nname = \"b\"\nport = \"/dev/ttyB\"\n"
                                    "share = \"127.0.0.1:0\"\n[[line.station]]\naddress = 2\n",
                                "f.toml"));
    EXPECT_EQ(
        checkReport(parseConfig(withLine("share = \"[::1]:1502\"\nread_only = true"), "f.toml")),
        "f.toml: 1 line\n"
        "line a: /dev/ttyA, 9600 8N1, every 5 s, reply within 79 ms, gap 3.646 ms, shortest "
        "round 25.521 ms\n"
        "  share [::1]:1502: Modbus TCP, reads only (writes refused with exception 1); at "
        "most one shared request between two of the service's own, more between rounds as "
        "long as the next round begins on time\n"
        "  address 1: channels 1, 2, 3, 4\n");
}

TEST(Config, NetworkPortsAreLinesTooAndABadNameIsNamed) {
    const ServeConfig config = parseConfig(
        lineOn("a", "tcp://10.0.0.7") + lineOn("b", "rtu+tcp://[fd00::7]:4001"), "f.toml");
    EXPECT_EQ(config.lines[0].port, "tcp://10.0.0.7");
    EXPECT_EQ(config.lines[1].port, "rtu+tcp://[fd00::7]:4001");
    EXPECT_EQ(replyTimeout(config.lines[0]), 179ms) << "the gateway's margin on 9600's time-out";

    const struct {
        std::string text;
        std::string message;
    } cases[] = {
        {lineOn("a", "rtu+tcp://10.0.0.7"),
         "f.toml:3: line[1].port: port name \"rtu+tcp://10.0.0.7\" needs a port"},
        {lineOn("a", "tcp://gw:70000"),
         "f.toml:3: line[1].port: port name \"tcp://gw:70000\" has no "
         "TCP port"},
        {lineOn("a", "tcp://gw") + lineOn("b", "tcp://gw:502"),
         "f.toml:8: line[2].port: tcp://gw:502 is already line 1's port"},
    };
    for (const auto& c : cases) {
        try {
            parseConfig(c.text, "f.toml");
            ADD_FAILURE() << "accepted:\n" << c.text;
        } catch (const ConfigError& error) {
            const std::string what = error.what();
            EXPECT_EQ(what.substr(0, c.message.size()), c.message) << c.text;
        }
    }
}

// The installed file polls nothing until edited; its example, uncommented, is sound.
TEST(Config, TheInstalledExample) {
    EXPECT_THROW(loadConfig(SERVE_EXAMPLE), ConfigError);
    std::ifstream in(SERVE_EXAMPLE);
    std::string text;
    bool example = false;
    for (std::string line; std::getline(in, line);) {
        example = example || line == "# [[line]]";
        if (example && line.rfind("#", 0) == 0) {
            line = line.substr(line.rfind("# ", 0) == 0 ? 2 : 1);
        }
        text += line + "\n";
    }
    const ServeConfig config = parseConfig(text, "serve.toml");
    ASSERT_EQ(config.lines.size(), 1U);
    EXPECT_EQ(config.lines[0].stations.size(), 2U);
    EXPECT_EQ(config.lines[0].stations[0].channels[1], (ChannelExport{true, "outlet"}));
    EXPECT_EQ(config.lines[0].share, (ShareConfig{"127.0.0.1", 1502, false}));
    ASSERT_TRUE(config.mqtt);
    EXPECT_EQ(config.mqtt->passwordFile, "mqtt.secret");
    EXPECT_TRUE(config.mqtt->homeassistant);
}

TEST(Config, AnUnreadableFileIsNamed) {
    try {
        loadConfig("/nonexistent/serve.toml");
        ADD_FAILURE();
    } catch (const ConfigError& error) {
        EXPECT_EQ(std::string(error.what()),
                  "/nonexistent/serve.toml: cannot be read: No such file or directory");
    }
}

// A station's own range over its line's; a station of neither has none.
TEST(Config, AValidRangeAtTheStationOverTheLineAndShownByTheCheck) {
    const ServeConfig config =
        parseConfig(withLine("valid = [-50.0, 400]", "address = 1\n[[line.station]]\naddress = 2\n"
                                                     "valid = [0, 150.5]") +
                        lineOn("b", "/dev/ttyB"),
                    "f.toml");
    const LineConfig& a = config.lines[0];
    EXPECT_EQ(a.valid, (ValidRange{-500, 4000}));
    EXPECT_EQ(a.stations[0].valid, (ValidRange{-500, 4000})) << "the line's";
    EXPECT_EQ(a.stations[1].valid, (ValidRange{0, 1505})) << "its own";
    EXPECT_EQ(config.lines[1].valid, std::nullopt);
    EXPECT_EQ(config.lines[1].stations[0].valid, std::nullopt) << "no bound by default";
    const std::string report = checkReport(config);
    EXPECT_NE(report.find("gap 3.646 ms, shortest round 51.042 ms, valid -50.0 to 400.0 °C\n"
                          "  address 1: channels 1, 2, 3, 4, valid -50.0 to 400.0 °C\n"
                          "  address 2: channels 1, 2, 3, 4, valid 0.0 to 150.5 °C\n"),
              std::string::npos)
        << report;
    EXPECT_NE(report.find("  address 1: channels 1, 2, 3, 4\n"), std::string::npos) << report;
}

} // namespace
} // namespace serve
