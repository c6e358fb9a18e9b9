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

int parseStation(const std::string& text, const std::string& what) {
    return parseInteger(text, kFirstStation, kLastStation, what);
}

// What an option does with its value; `name` is the option as given, for messages.
using Apply =
    std::function<void(Invocation& in, const std::string& value, const std::string& name)>;

const std::map<std::string, Apply>& options() {
    static const std::map<std::string, Apply> kOptions{
        {"--port", [](auto& in, auto& v, auto&) { in.port = v; }},
        {"--baud", [](auto& in, auto& v, auto& o) { in.line.baud = parseBaud(v, o); }},
        {"--stop", [](auto& in, auto& v, auto& o) { in.line.stopBits = parseStopBits(v, o); }},
        {"--parity", [](auto& in, auto& v, auto& o) { in.line.parity = parseParity(v, o); }},
        {"--address",
         [](auto& in, auto& v, auto& o) {
             in.addresses.clear();
             for (const std::string& item : splitList(v)) {
                 in.addresses.push_back(parseInteger(item, 0, kLastStation, o));
             }
         }},
        {"--timeout",
         [](auto& in, auto& v, auto& o) {
             in.timeout = std::chrono::milliseconds(parseInteger(v, 1, 60000, o));
         }},
        {"--json", [](auto& in, auto&, auto&) { in.format = Format::Json; }},
        {"--csv", [](auto& in, auto&, auto&) { in.format = Format::Csv; }},
        {"--help", [](auto& in, auto&, auto&) { in.help = true; }},
        {"--version", [](auto& in, auto&, auto&) { in.version = true; }},
        {"--restart", [](auto& in, auto&, auto&) { in.restart = true; }},
        {"--to-baud", [](auto& in, auto& v, auto& o) { in.toBaud = parseBaud(v, o); }},
        {"--to-stop", [](auto& in, auto& v, auto& o) { in.toStopBits = parseStopBits(v, o); }},
        {"--to-parity", [](auto& in, auto& v, auto& o) { in.toParity = parseParity(v, o); }},
        {"--ports", [](auto& in, auto& v, auto&) { in.ports = splitList(v); }},
        {"--rates",
         [](auto& in, auto& v, auto& o) {
             in.rates.clear();
             for (const std::string& item : splitList(v)) {
                 in.rates.push_back(parseBaud(item, o));
             }
         }},
        {"--from", [](auto& in, auto& v, auto& o) { in.from = parseStation(v, o); }},
        {"--to", [](auto& in, auto& v, auto& o) { in.to = parseStation(v, o); }},
        {"--interval", [](auto& in, auto& v, auto& o) { in.interval = parseSeconds(v, o); }},
        {"--count",
         [](auto& in, auto& v, auto& o) {
             in.count = parseInteger(v, 1, std::numeric_limits<int>::max(), o);
         }},
        {"--output", [](auto& in, auto& v, auto&) { in.output = v; }},
    };
    return kOptions;
}

// Options that stand alone, without a value.
const std::set<std::string> kFlags{"--json", "--csv", "--help", "--version", "--restart"};

// Options that belong to some commands only; the others go with every command.
const std::map<std::string, std::set<std::string>> kOwners{
    {"--restart", {"set"}},   {"--to-baud", {"set"}},  {"--to-stop", {"set"}},
    {"--to-parity", {"set"}}, {"--ports", {"find"}},   {"--rates", {"find"}},
    {"--from", {"scan"}},     {"--to", {"scan"}},      {"--interval", {"watch"}},
    {"--count", {"watch"}},   {"--output", {"watch"}},
};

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
        if (!kFlags.contains(name)) {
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
        it->second(in, value, name);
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
        const auto owners = kOwners.find(name);
        if (owners != kOwners.end() && !owners->second.contains(in.command)) {
            usage(name + " belongs to the command " + joined(owners->second) + ", not to '" +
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

} // namespace cli
