#include "cli/Arguments.h"

#include "cli/Exit.h"
#include "cli/Module.h"

#include <algorithm>
#include <charconv>
#include <functional>
#include <map>
#include <set>

namespace cli {

namespace {

[[noreturn]] void usage(const std::string& message) {
    throw Failure(Exit::Usage, message);
}

struct Option {
    bool takesValue;
    std::set<std::string> commands; // empty: every command
    std::function<void(Invocation&, const std::string&)> apply;
};

const std::map<std::string, Option>& options() {
    static const std::map<std::string, Option> kOptions{
        {"--port", {true, {}, [](Invocation& in, const std::string& v) { in.port = v; }}},
        {"--baud",
         {true,
          {},
          [](Invocation& in, const std::string& v) { in.line.baud = parseBaud(v, "--baud"); }}},
        {"--stop",
         {true,
          {},
          [](Invocation& in, const std::string& v) {
              in.line.stopBits = parseStopBits(v, "--stop");
          }}},
        {"--parity",
         {true,
          {},
          [](Invocation& in, const std::string& v) {
              in.line.parity = parseParity(v, "--parity");
          }}},
        {"--address",
         {true,
          {},
          [](Invocation& in, const std::string& v) {
              in.addresses.clear();
              for (const std::string& item : splitList(v)) {
                  in.addresses.push_back(parseInteger(item, 0, kLastStation, "--address"));
              }
          }}},
        {"--timeout",
         {true,
          {},
          [](Invocation& in, const std::string& v) {
              in.timeout = std::chrono::milliseconds(parseInteger(v, 1, 60000, "--timeout"));
          }}},
        {"--json",
         {false, {}, [](Invocation& in, const std::string&) { in.format = Format::Json; }}},
        {"--csv", {false, {}, [](Invocation& in, const std::string&) { in.format = Format::Csv; }}},
        {"--help", {false, {}, [](Invocation& in, const std::string&) { in.help = true; }}},
        {"--version", {false, {}, [](Invocation& in, const std::string&) { in.version = true; }}},
        {"--restart",
         {false, {"set"}, [](Invocation& in, const std::string&) { in.restart = true; }}},
        {"--to-baud",
         {true,
          {"set"},
          [](Invocation& in, const std::string& v) { in.toBaud = parseBaud(v, "--to-baud"); }}},
        {"--to-stop",
         {true,
          {"set"},
          [](Invocation& in, const std::string& v) {
              in.toStopBits = parseStopBits(v, "--to-stop");
          }}},
        {"--to-parity",
         {true,
          {"set"},
          [](Invocation& in, const std::string& v) {
              in.toParity = parseParity(v, "--to-parity");
          }}},
        {"--ports",
         {true, {"find"}, [](Invocation& in, const std::string& v) { in.ports = splitList(v); }}},
        {"--rates",
         {true,
          {"find"},
          [](Invocation& in, const std::string& v) {
              in.rates.clear();
              for (const std::string& item : splitList(v)) {
                  in.rates.push_back(parseBaud(item, "--rates"));
              }
          }}},
        {"--from",
         {true,
          {"scan"},
          [](Invocation& in, const std::string& v) {
              in.from = parseInteger(v, kFirstStation, kLastStation, "--from");
          }}},
        {"--to",
         {true,
          {"scan"},
          [](Invocation& in, const std::string& v) {
              in.to = parseInteger(v, kFirstStation, kLastStation, "--to");
          }}},
        {"--interval",
         {true,
          {"watch"},
          [](Invocation& in, const std::string& v) {
              in.interval = parseSeconds(v, "--interval");
          }}},
        {"--count",
         {true,
          {"watch"},
          [](Invocation& in, const std::string& v) {
              in.count = parseInteger(v, 1, std::numeric_limits<int>::max(), "--count");
          }}},
        {"--output",
         {true, {"watch"}, [](Invocation& in, const std::string& v) { in.output = v; }}},
    };
    return kOptions;
}

const std::set<std::string> kCommands{"ports", "read",  "set",  "restart", "find",
                                      "scan",  "watch", "dump", "apply",   "help"};

bool isDigits(const std::string& text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::string joined(const std::set<std::string>& words) {
    std::string out;
    for (const std::string& word : words) {
        out += (out.empty() ? "" : ", ") + word;
    }
    return out;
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

Invocation parseArguments(const std::vector<std::string>& argv) {
    Invocation in;
    std::vector<std::string> words;
    std::vector<std::string> given;
    bool optionsEnded = false;
    for (std::size_t i = 0; i < argv.size(); ++i) {
        const std::string& token = argv[i];
        if (optionsEnded || token.rfind("--", 0) != 0) {
            if (token == "-h" && !optionsEnded) {
                in.help = true;
            } else {
                words.push_back(token);
            }
            continue;
        }
        if (token == "--") {
            optionsEnded = true;
            continue;
        }
        const std::size_t equals = token.find('=');
        const std::string name = token.substr(0, equals);
        const auto it = options().find(name);
        if (it == options().end()) {
            usage("unknown option " + name + " (see tmctl --help)");
        }
        std::string value;
        if (it->second.takesValue) {
            if (equals != std::string::npos) {
                value = token.substr(equals + 1);
            } else if (i + 1 < argv.size()) {
                value = argv[++i];
            } else {
                usage(name + " needs a value");
            }
        } else if (equals != std::string::npos) {
            usage(name + " takes no value");
        }
        it->second.apply(in, value);
        given.push_back(name);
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
    for (const std::string& name : given) {
        const auto& commands = options().at(name).commands;
        if (!commands.empty() && !commands.contains(in.command)) {
            usage(name + " belongs to the command " + joined(commands) + ", not to '" + in.command +
                  "'");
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

} // namespace cli
