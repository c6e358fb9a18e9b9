// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "cli/Arguments.h"

#include "cli/Exit.h"
#include "cli/Links.h"
#include "modbus/NetworkPort.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <charconv>
#include <functional>
#include <limits>
#include <map>
#include <set>

namespace cli {

namespace {

[[noreturn]] void usage(const std::string& message) {
    throw Failure(Exit::Usage, message);
}

int parseStation(const std::string& text, const std::string& what) {
    return parseInteger(text, kFirstStation, kLastStation, what);
}

// The group of the options that go with every command; every other option's group
// is the one command it belongs to.
const std::string kEveryCommand = "Options (before or after the command)";

const std::set<std::string> kCommands{"ports",      "read",      "set",    "restart", "find",
                                      "scan",       "watch",     "dump",   "apply",   "help",
                                      "commission", "calibrate", "backup", "restore"};

// "79 ms": the default reply time-out at a rate, for the help.
std::string msAt(int baud, const std::string& port = "") {
    return std::to_string(defaultReplyTimeout(port, baud).count()) + " ms";
}

// Each option once: its name, the word its value stands for, the command it belongs
// to, its help, and what it does with a value after checking it.
void declareOptions(CLI::App& app, Invocation& in, std::vector<std::string>& words) {
    const auto value = [&app](const std::string& name, const std::string& text,
                              const std::string& owner, const std::string& help,
                              std::function<void(const std::string&)> apply) {
        app.add_option_function<std::string>(name, std::move(apply), help)
            ->option_text(text)
            ->group(owner);
    };
    // Called as each flag is met, so that of --json and --csv the last one counts.
    const auto flag = [&app](const std::string& name, const std::string& owner,
                             const std::string& help, std::function<void()> apply) {
        app.add_flag_callback(name, std::move(apply), help)
            ->group(owner)
            ->disable_flag_override()
            ->trigger_on_parse();
    };
    const std::string& all = kEveryCommand;

    value("--port", "P", all,
          "a device path, or COMn through the console's port map;\n"
          "default: the only serial port there is. Through a network\n"
          "gateway: tcp://HOST[:PORT] (Modbus TCP, port 502 unless\n"
          "given; the unit id is the station address) or\n"
          "rtu+tcp://HOST:PORT (RTU frames over TCP); IPv6 in\n"
          "brackets: tcp://[fd00::7]:502",
          [&in](const std::string& v) {
              const auto parsed = ParseNetworkPort(v);
              if (const auto* error = std::get_if<PortNameError>(&parsed)) {
                  usage("--port: " + error->message);
              }
              in.port = v;
          });
    value("--baud", "R", all,
          "line rate, default 9600 (" + ratesWithoutPcLine() + ": no PC line runs them)",
          [&in](const std::string& v) { in.line.baud = parseBaud(v, "--baud"); });
    value("--stop", "1|2", all, "stop bits, default 1",
          [&in](const std::string& v) { in.line.stopBits = parseStopBits(v, "--stop"); });
    value("--parity", "none|odd|even", all, "parity, default none (find: every parity)",
          [&in](const std::string& v) {
              in.line.parity = parseParity(v, "--parity");
              in.parityGiven = true;
          });
    value("--address", "N", all, "station address, default 1 (watch: a list, 1,2,5)",
          [&in](const std::string& v) {
              in.addresses.clear();
              for (const std::string& item : splitList(v)) {
                  in.addresses.push_back(parseInteger(item, 0, kLastStation, "--address"));
              }
          });
    value("--timeout", "MS", all,
          "reply time-out; default from the rate: the longest exchange\n"
          "at 11 bits a byte, plus 20 ms turnaround and 30 ms margin\n"
          "(" +
              msAt(9600) + " at 9600, " + msAt(115200) +
              " at 115200); through a network gateway\n" + std::to_string(kNetworkMargin.count()) +
              " ms more for the gateway and the network (" + msAt(9600, "tcp://") + " at 9600)",
          [&in](const std::string& v) {
              in.timeout = std::chrono::milliseconds(parseInteger(v, 1, 60000, "--timeout"));
          });
    flag("-v,--verbose", all,
         "each frame sent and received, bad and late ones too, on\n"
         "standard error with its local time",
         [&in] { in.verbose = true; });
    flag("--exclusive", all,
         "the port alone: one that tmctl-serve holds is busy, rather\n"
         "than gone through by the service's share",
         [&in] { in.exclusive = true; });
    flag("--json", all, "machine output: JSON", [&in] { in.format = Format::Json; });
    flag("--csv", all, "machine output: a header line and rows",
         [&in] { in.format = Format::Csv; });
    flag("-h,--help", all, "show help (tmctl COMMAND --help for one command)",
         [&in] { in.help = true; });
    flag("--version", all, "show the version", [&in] { in.version = true; });

    flag("--restart", "set", "restart the module after set address or set line",
         [&in] { in.restart = true; });
    value("--to-baud", "R", "set", "the module's new baud rate",
          [&in](const std::string& v) { in.toBaud = parseBaud(v, "--to-baud"); });
    value("--to-stop", "1|2", "set", "the module's new stop bits",
          [&in](const std::string& v) { in.toStopBits = parseStopBits(v, "--to-stop"); });
    value("--to-parity", "none|odd|even", "set", "the module's new parity",
          [&in](const std::string& v) { in.toParity = parseParity(v, "--to-parity"); });
    flag("--with-address", "apply",
         "write the file's station_address even when the file is another module's",
         [&in] { in.withAddress = true; });
    value("--ports", "LIST", "find", "the ports to try",
          [&in](const std::string& v) { in.ports = splitList(v); });
    value("--rates", "LIST", "find", "the rates to try", [&in](const std::string& v) {
        in.rates.clear();
        for (const std::string& item : splitList(v)) {
            in.rates.push_back(parseBaud(item, "--rates"));
        }
    });
    flag("--both-stops", "find", "try 2 stop bits as well as 1", [&in] { in.bothStops = true; });
    value("--from", "A", "scan", "the first address asked",
          [&in](const std::string& v) { in.from = parseStation(v, "--from"); });
    value("--to", "B", "scan", "the last address asked",
          [&in](const std::string& v) { in.to = parseStation(v, "--to"); });
    value("--interval", "SECONDS", "watch calibrate", "time between samples",
          [&in](const std::string& v) { in.interval = parseSeconds(v, "--interval"); });
    value("--count", "N", "watch", "samples before watch ends", [&in](const std::string& v) {
        in.count = parseInteger(v, 1, std::numeric_limits<int>::max(), "--count");
    });
    value("--output", "FILE", "watch", "CSV file that samples are appended to",
          [&in](const std::string& v) { in.output = v; });

    value("--first", "N", "commission", "the first station address to give",
          [&in](const std::string& v) { in.first = parseStation(v, "--first"); });
    value("--last", "M", "commission", "the last station address to give",
          [&in](const std::string& v) { in.last = parseStation(v, "--last"); });
    value(
        "--factory-address", "A", "commission", "where new modules answer (default 1)",
        [&in](const std::string& v) { in.factoryAddress = parseStation(v, "--factory-address"); });
    value("--set-line", "RATE,FRAMING", "commission", "the line each module is given: 19200,8E1",
          [&in](const std::string& v) { in.setLine = parseLineSetting(v, "--set-line"); });
    value("--record", "FILE", "commission calibrate", "CSV file that rows are appended to",
          [&in](const std::string& v) { in.record = v; });
    value("--channel", "LIST", "calibrate", "the channels: 1,2", [&in](const std::string& v) {
        in.channels.clear();
        for (const std::string& item : splitList(v)) {
            const int channel = parseInteger(item, 1, kChannels, "--channel") - 1;
            if (std::find(in.channels.begin(), in.channels.end(), channel) != in.channels.end()) {
                usage("--channel: channel " + item + " is given twice");
            }
            in.channels.push_back(channel);
        }
    });
    value("--reference", "DEGREES", "calibrate", "what the channels should read",
          [&in](const std::string& v) {
              in.referenceTenths = parseTenths(v, -32767, 32767, "--reference");
          });
    value("--samples", "N", "calibrate", "samples before and after (default 10)",
          [&in](const std::string& v) { in.samples = parseInteger(v, 2, 1000, "--samples"); });
    value("--max-spread", "DEGREES", "calibrate", "largest spread of a settled channel",
          [&in](const std::string& v) {
              in.maxSpreadTenths = parseTenths(v, 0, 1000, "--max-spread");
          });
    flag("--dry-run", "calibrate restore", "show what would be written, write nothing",
         [&in] { in.dryRun = true; });
    value("--config", "FILE", "backup restore", "the service's configuration",
          [&in](const std::string& v) { in.config = v; });
    value("--addresses", "LIST", "backup restore", "stations on --port: 1-20,31",
          [&in](const std::string& v) { in.stationList = parseStationList(v, "--addresses"); });
    flag("--replacement", "restore", "give a different module its file's offsets and line",
         [&in] { in.replacement = true; });

    app.add_option("words", words)->group("");
}

void setUp(CLI::App& app, Invocation& in, std::vector<std::string>& words) {
    app.set_help_flag();
    // An option given twice counts once, as its last value.
    app.option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
    // Unknown options are reported below in this tool's words.
    app.allow_extras();
    declareOptions(app, in, words);
}

// CLI11's own texts for an option without its value and a flag with one, in this
// tool's words, which scripts and users already know.
std::string optionMessage(const CLI::App& app, const CLI::ParseError& error) {
    const std::string what = error.what();
    const std::string flagWithValue = " was given a disallowed flag override";
    if (const std::size_t end = what.find(flagWithValue); end != std::string::npos) {
        // CLI11 names the flag without its dashes here.
        return (end == 1 ? "-" : "--") + what.substr(0, end) + " takes no value";
    }
    for (const CLI::Option* option : app.get_options()) {
        if (what.rfind(option->get_name() + ": ", 0) == 0) {
            return option->get_name() + " needs a value";
        }
    }
    return what;
}

// Help lines as "  -h, --help  text", the text in one column from the 21st.
class HelpFormatter : public CLI::Formatter {
public:
    HelpFormatter() { column_width(20); }
    std::string make_option_name(const CLI::Option* option, bool) const override {
        std::string names;
        for (const std::string& name : option->get_snames()) {
            names += "-" + name + ", ";
        }
        return names + "--" + option->get_lnames().front();
    }
};

std::string joined(const std::set<std::string>& words) {
    std::string out;
    for (const std::string& word : words) {
        out += (out.empty() ? "" : ", ") + word;
    }
    return out;
}

// The commands an option belongs to, as its group names them: "watch calibrate".
std::vector<std::string> splitWords(const std::string& text) {
    std::vector<std::string> words;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t space = text.find(' ', start);
        words.push_back(text.substr(start, space - start));
        start = space == std::string::npos ? text.size() : space + 1;
    }
    return words;
}

std::string joinedWith(const std::vector<std::string>& words, const std::string& separator) {
    std::string out;
    for (const std::string& word : words) {
        out += (out.empty() ? "" : separator) + word;
    }
    return out;
}

bool isDigits(const std::string& text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

} // namespace

std::vector<std::string> splitList(const std::string& text) {
    std::vector<std::string> items;
    std::size_t start = 0;
    while (true) {
        const std::size_t comma = text.find(',', start);
        items.push_back(text.substr(start, comma - start));
        if (comma == std::string::npos) {
            break;
        }
        start = comma + 1;
    }
    return items;
}

int parseInteger(const std::string& text, int min, int max, const std::string& what) {
    long long value = 0;
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    if (text.empty() || ec != std::errc() || ptr != end || value < min || value > max) {
        usage(what + ": '" + text + "' is not a whole number from " + std::to_string(min) + " to " +
              std::to_string(max));
    }
    return static_cast<int>(value);
}

int parseTenths(const std::string& text, int minTenths, int maxTenths, const std::string& what) {
    const auto bad = [&] {
        usage(what + ": '" + text + "' is not a number from " + tenthsText(minTenths) + " to " +
              tenthsText(maxTenths) + " with at most one decimal");
    };
    const std::size_t dot = text.find('.');
    const std::string whole = text.substr(0, dot);
    const std::string fraction = dot == std::string::npos ? "" : text.substr(dot + 1);
    const bool negative = !whole.empty() && whole[0] == '-';
    const std::string digits = negative ? whole.substr(1) : whole;
    if (digits.empty() || digits.size() > 6 || !isDigits(digits) || fraction.size() > 1 ||
        (dot != std::string::npos && fraction.empty()) || !isDigits(fraction)) {
        bad();
    }
    const int magnitude = std::stoi(digits) * 10 + (fraction.empty() ? 0 : fraction[0] - '0');
    const int tenths = negative ? -magnitude : magnitude;
    if (tenths < minTenths || tenths > maxTenths) {
        bad();
    }
    return tenths;
}

std::chrono::microseconds parseSeconds(const std::string& text, const std::string& what) {
    const std::size_t dot = text.find('.');
    const std::string whole = text.substr(0, dot);
    const std::string fraction = dot == std::string::npos ? "" : text.substr(dot + 1);
    if ((whole.empty() && fraction.empty()) || whole.size() > 6 || fraction.size() > 6 ||
        !isDigits(whole) || !isDigits(fraction) || (dot != std::string::npos && fraction.empty())) {
        usage(what + ": '" + text + "' is not a number of seconds (0.2, 1, 60)");
    }
    long long micros = whole.empty() ? 0 : std::stoll(whole) * 1000000;
    long long scale = 100000;
    for (const char c : fraction) {
        micros += (c - '0') * scale;
        scale /= 10;
    }
    return std::chrono::microseconds(micros);
}

int parseBaud(const std::string& text, const std::string& what) {
    const int baud = parseInteger(text, 1, 10000000, what);
    if (!pcCanRun(baud)) {
        std::string list;
        for (const int rate : pcRates()) {
            list += (list.empty() ? "" : ", ") + std::to_string(rate);
        }
        const bool modulesRate = indexOfBaud(baud).has_value();
        usage(what + ": " + text +
              (modulesRate ? " baud is in the module's list but a PC line cannot run it"
                           : " baud is not a rate of the module") +
              "; use one of " + list);
    }
    return baud;
}

int parseStopBits(const std::string& text, const std::string& what) {
    const auto stopBits = pcStopBits(text);
    if (!stopBits && indexOfStopBits(text)) {
        usage(what + ": a PC line cannot run " + text + " stop bits; use 1 or 2");
    }
    if (!stopBits) {
        usage(what + ": '" + text + "' is not 1 or 2");
    }
    return *stopBits;
}

Parity parseParity(const std::string& text, const std::string& what) {
    const auto parity = parityFromName(text);
    if (!parity) {
        usage(what + ": '" + text + "' is not none, odd or even");
    }
    return *parity;
}

std::vector<int> parseStationList(const std::string& text, const std::string& what) {
    std::vector<int> stations;
    for (const std::string& item : splitList(text)) {
        const std::size_t dash = item.find('-');
        const int from = parseStation(item.substr(0, dash), what);
        const int to = dash == std::string::npos ? from : parseStation(item.substr(dash + 1), what);
        if (from > to) {
            usage(what + ": '" + item + "' runs backwards");
        }
        for (int station = from; station <= to; ++station) {
            if (std::find(stations.begin(), stations.end(), station) != stations.end()) {
                usage(what + ": station " + std::to_string(station) + " is given twice");
            }
            stations.push_back(station);
        }
    }
    return stations;
}

Line parseLineSetting(const std::string& text, const std::string& what) {
    const auto items = splitList(text);
    const std::string framingText = items.size() == 2 ? items[1] : "";
    static const std::map<char, Parity> kParities{
        {'N', Parity::None}, {'E', Parity::Even}, {'O', Parity::Odd}};
    if (framingText.size() != 3 || framingText[0] != '8' || !kParities.contains(framingText[1]) ||
        (framingText[2] != '1' && framingText[2] != '2')) {
        usage(what + ": '" + text +
              "' is not RATE,FRAMING with 8 data bits, N, E or O and 1 or 2 " +
              "stop bits (19200,8E1)");
    }
    return Line{parseBaud(items[0], what), framingText[2] - '0', kParities.at(framingText[1])};
}

Invocation parseArguments(const std::vector<std::string>& argv) {
    Invocation in;
    std::vector<std::string> words;
    CLI::App app("", "tmctl");
    setUp(app, in, words);
    try {
        app.parse(std::vector<std::string>(argv.rbegin(), argv.rend()));
    } catch (const CLI::ParseError& error) {
        usage(optionMessage(app, error));
    }
    for (const std::string& extra : app.remaining()) {
        if (extra != "--") {
            usage("unknown option " + extra.substr(0, extra.find('=')) + " (see tmctl --help)");
        }
    }

    if (!words.empty()) {
        in.command = words.front();
        in.args.assign(words.begin() + 1, words.end());
        if (!kCommands.contains(in.command)) {
            usage("unknown command '" + in.command + "' (commands: " + joined(kCommands) + ")");
        }
    }
    if (in.command == "help") {
        in.help = true;
        in.command = in.args.empty() ? std::string() : in.args.front();
        in.args.clear();
    }
    if (in.help || in.version) {
        return in;
    }
    for (const CLI::Option* option : app.get_options()) {
        const std::string& owner = option->get_group();
        const auto owners = splitWords(owner);
        if (option->count() > 0 && owner != kEveryCommand && !owner.empty() &&
            std::find(owners.begin(), owners.end(), in.command) == owners.end()) {
            usage(option->get_name() + " belongs to the command" +
                  (owners.size() > 1 ? "s " : " ") + joinedWith(owners, " and ") + ", not to '" +
                  in.command + "'");
        }
    }
    if (in.addresses.size() > 1 && in.command != "watch") {
        usage("--address: only watch takes a list of stations");
    }
    if (in.from > in.to) {
        usage("--from " + std::to_string(in.from) + " lies above --to " + std::to_string(in.to));
    }
    return in;
}

std::string optionsHelp() {
    Invocation in;
    std::vector<std::string> words;
    CLI::App app("", "tmctl");
    setUp(app, in, words);
    const CLI::App& table = app;
    const std::string text = HelpFormatter().make_group(
        kEveryCommand, false,
        table.get_options([](const CLI::Option* o) { return o->get_group() == kEveryCommand; }));
    // make_group opens with a blank line.
    return text.substr(1);
}

} // namespace cli
