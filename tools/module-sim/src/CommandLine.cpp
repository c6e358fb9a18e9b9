// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "modulesim/CommandLine.h"

#include "notice/Licence.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <limits>
#include <variant>

namespace modulesim {

namespace {

std::optional<long> parseInteger(const std::string& text) {
    long value = 0;
    const auto* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    if (text.empty() || ec != std::errc() || ptr != end) {
        return std::nullopt;
    }
    return value;
}

// Degrees as typed ("25.3", "-1.5") to tenths.
std::optional<long> parseTenths(const std::string& text) {
    if (text.empty()) {
        return std::nullopt;
    }
    char* end = nullptr;
    const double degrees = std::strtod(text.c_str(), &end);
    if (end != text.c_str() + text.size() || !std::isfinite(degrees) || std::fabs(degrees) > 1e6) {
        return std::nullopt;
    }
    return std::lround(degrees * 10.0);
}

std::vector<std::string> splitCommas(const std::string& text) {
    std::vector<std::string> pieces;
    std::size_t from = 0;
    for (;;) {
        const auto comma = text.find(',', from);
        pieces.push_back(text.substr(from, comma - from));
        if (comma == std::string::npos) {
            return pieces;
        }
        from = comma + 1;
    }
}

bool parseTemperatures(const std::string& text, ModuleConfig& module) {
    const auto pieces = splitCommas(text);
    if (pieces.size() != kChannelCount) {
        return false;
    }
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        if (pieces[i] == "err") {
            module.temperatures[i] = std::nullopt;
            continue;
        }
        const auto tenths = parseTenths(pieces[i]);
        if (!tenths || *tenths < std::numeric_limits<std::int16_t>::min() ||
            *tenths > std::numeric_limits<std::int16_t>::max()) {
            return false;
        }
        module.temperatures[i] = static_cast<std::int16_t>(*tenths);
    }
    return true;
}

bool parseOffsets(const std::string& text, ModuleConfig& module) {
    const auto pieces = splitCommas(text);
    if (pieces.size() != kChannelCount) {
        return false;
    }
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        const auto tenths = parseTenths(pieces[i]);
        if (!tenths || *tenths < kMinOffset || *tenths > kMaxOffset) {
            return false;
        }
        module.offsets[i] = static_cast<std::int16_t>(*tenths);
    }
    return true;
}

// The module that the module options describe: the last one started.
ModuleConfig& currentModule(ProgramOptions& options) {
    return options.moreModules.empty() ? options.module : options.moreModules.back();
}

// Another module on the same line: its predecessor's line settings at the next address
// (one past 247 until --address gives one), the standard registers otherwise.
void startNextModule(ProgramOptions& options) {
    ModuleConfig next;
    next.line = currentModule(options).line;
    next.line.address = static_cast<std::uint8_t>(next.line.address + 1);
    options.moreModules.push_back(next);
}

bool parseAddress(const std::string& value, ModuleConfig& module) {
    const auto address = parseInteger(value);
    if (!address || *address < kMinStationAddress || *address > kMaxStationAddress) {
        return false;
    }
    module.line.address = static_cast<std::uint8_t>(*address);
    return true;
}

bool parseBaud(const std::string& value, ModuleConfig& module) {
    const auto rate = parseInteger(value);
    const auto* found = std::find(kBaudRates.begin(), kBaudRates.end(), rate.value_or(-1));
    module.line.baudIndex = static_cast<int>(found - kBaudRates.begin());
    return found != kBaudRates.end();
}

bool parseStop(const std::string& value, ModuleConfig& module) {
    static const std::array<std::string, 3> kNames{"1", "1.5", "2"};
    const auto* found = std::find(kNames.begin(), kNames.end(), value);
    module.line.stopBitIndex = static_cast<int>(found - kNames.begin());
    return found != kNames.end();
}

bool parseParity(const std::string& value, ModuleConfig& module) {
    static const std::array<std::string, 3> kNames{"none", "odd", "even"};
    const auto* found = std::find(kNames.begin(), kNames.end(), value);
    module.line.parityIndex = static_cast<int>(found - kNames.begin());
    return found != kNames.end();
}

bool parseId(const std::string& value, ModuleConfig& module) {
    const auto id = parseInteger(value);
    if (!id || *id < 0 || *id > 0xFFFF) {
        return false;
    }
    module.randomId = static_cast<std::uint16_t>(*id);
    return true;
}

bool parseNoise(const std::string& value, ModuleConfig& module) {
    const auto tenths = parseTenths(value);
    if (!tenths || *tenths < 0 || *tenths > kMaxOffset) {
        return false;
    }
    module.noiseTenths = static_cast<std::int16_t>(*tenths);
    return true;
}

bool parseDrift(const std::string& value, ModuleConfig& module) {
    char* end = nullptr;
    const double degrees = std::strtod(value.c_str(), &end);
    if (value.empty() || end != value.c_str() + value.size() || !std::isfinite(degrees) ||
        std::fabs(degrees) > 1000) {
        return false;
    }
    module.driftTenthsPerMinute = degrees * 10.0;
    return true;
}

bool parsePlugIn(const std::string& value, ModuleConfig& module) {
    char* end = nullptr;
    const double seconds = std::strtod(value.c_str(), &end);
    if (value.empty() || end != value.c_str() + value.size() || !(seconds >= 0) ||
        seconds > 86400) {
        return false;
    }
    module.plugIn = std::chrono::milliseconds(std::lround(seconds * 1000));
    return true;
}

const std::string kListed = "Options";

// Each option once, with its check and help. Options are applied as they are met,
// so that module options after --next-module describe the module it starts.
void declareOptions(CLI::App& app, ProgramOptions& options) {
    const auto value = [&app](const std::string& name, const std::string& text,
                              const std::string& group, const std::string& help,
                              std::function<bool(const std::string&)> apply) {
        app.add_option_function<std::string>(
               name,
               [name, apply](const std::string& v) {
                   if (!apply(v)) {
                       throw CLI::ValidationError("bad option: " + name + " " + v);
                   }
               },
               help)
            ->option_text(text)
            ->group(group)
            ->trigger_on_parse();
    };
    const auto module = [&options, &value](const std::string& name, const std::string& text,
                                           const std::string& help,
                                           bool (*parse)(const std::string&, ModuleConfig&)) {
        value(name, text, kListed, help,
              [&options, parse](const std::string& v) { return parse(v, currentModule(options)); });
    };

    value("--link", "PATH", "", "", [&options](const std::string& v) {
        options.link = v;
        return !v.empty();
    });
    app.add_option_function<std::string>(
           "--listen",
           [&options](const std::string& v) {
               const auto parsed = parseGatewayAddress(v);
               if (const auto* error = std::get_if<std::string>(&parsed)) {
                   throw CLI::ValidationError("bad option: --listen: " + *error);
               }
               options.listen.push_back(std::get<GatewayAddress>(parsed));
           },
           "serve the line over TCP on this address, as a gateway:\n"
           "tcp://HOST:PORT for Modbus TCP (the unit id is the\n"
           "station address), rtu+tcp://HOST:PORT for RTU frames\n"
           "over TCP; again for another address. Beside --link,\n"
           "or instead of it. Nothing listens unless asked.")
        ->option_text("URL")
        ->group(kListed)
        ->trigger_on_parse();
    app.add_flag("-h,--help", options.help)->group("");
    app.add_flag("--version", options.version)->group("");
    module("--address", "N", "station address, 1..247 (default 1)", parseAddress);
    module("--baud", "RATE",
           "300 600 1200 2400 4800 9600 19200 38400 43000 56000 57600\n115200 (default 9600)",
           parseBaud);
    module("--stop", "", "stop bits, 1 or 2 (default 1)", parseStop);
    module("--parity", "", "parity: none, odd or even (default none)", parseParity);
    module("--temps", "",
           "degrees per channel, T1,T2,T3,T4, 'err' for a channel\nin error (default "
           "25.3,-1.5,0,100.0)",
           parseTemperatures);
    module("--offsets", "", "degrees per channel, -12.8..12.7 (default 0,0,0,0)", parseOffsets);
    module("--id", "N", "random ID, 0..65535 (default 4660)", parseId);
    module("--noise", "DEG",
           "degrees each reading moves by, up to, either way at\nrandom (default 0)", parseNoise);
    module("--drift", "RATE", "degrees a minute that every reading moves by (default 0)",
           parseDrift);
    module("--plug-in", "SEC",
           "off the line until its station address has been free\n"
           "SEC seconds: plugged in once the module before it there\n"
           "has restarted to another address; modules waiting for\n"
           "one address come in the order given",
           parsePlugIn);
    app.add_flag_callback(
           "--ignore-writes", [&options] { currentModule(options).ignoresWrites = true; },
           "acknowledge every write but keep the registers (the\nrestart still restarts)")
        ->group(kListed)
        ->disable_flag_override()
        ->trigger_on_parse();
    value("--fault", "", kListed,
          "none (default); silent: never answer; bad-crc: corrupt\n"
          "the CRC;\n"
          "split: reply in two bursts 60 ms apart;\n"
          "stray: one stray byte 500 ms before each reply",
          [&options](const std::string& v) {
              const auto fault = faultFromName(v);
              options.fault = fault.value_or(options.fault);
              return fault.has_value();
          });
    app.add_flag_callback(
           "--next-module", [&options] { startNextModule(options); },
           "another module on the same line; the module options after\n"
           "it (--address --baud --stop --parity --temps --offsets --id\n"
           "--noise --drift --plug-in --ignore-writes)\n"
           "describe that one. It starts with the previous module's\n"
           "line settings at the next address and the default registers.\n"
           "Replies that go out together collide into one garbled\n"
           "burst (a broadcast, or two modules at one address).\n"
           "--link, --listen and --fault are the line's, wherever they\n"
           "stand.")
        ->group(kListed)
        ->disable_flag_override()
        ->trigger_on_parse();
}

void setUp(CLI::App& app, ProgramOptions& options) {
    app.set_help_flag();
    // What CLI11 would call extras is reported below as a bad option.
    app.allow_extras();
    declareOptions(app, options);
}

// "--address N    station address": the help text from the 18th column, two
// spaces after the longest option at least, where help2man ends an item's tag.
class HelpFormatter : public CLI::Formatter {
public:
    HelpFormatter() { column_width(17); }
    // Only the value's word where the option has one worth showing, never a type.
    std::string make_option_opts(const CLI::Option* option) const override {
        const std::string& text = option->get_option_text();
        return text.empty() ? text : " " + text;
    }
};

} // namespace

std::optional<ProgramOptions> parseCommandLine(const std::vector<std::string>& args,
                                               std::string& error) {
    ProgramOptions options;
    CLI::App app;
    setUp(app, options);
    try {
        app.parse(std::vector<std::string>(args.rbegin(), args.rend()));
    } catch (const CLI::ArgumentMismatch& mismatch) {
        // Either an option that ran out of words, so the last one, or a flag given a value.
        const std::string what = mismatch.what();
        error = what.ends_with(" missing")
                    ? "missing value for " + args.back()
                    : "--" + what.substr(0, what.find(' ')) + " takes no value";
        return std::nullopt;
    } catch (const CLI::ParseError& parseError) {
        error = parseError.what();
        return std::nullopt;
    }
    if (options.help || options.version) {
        return options;
    }
    if (!app.remaining().empty()) {
        error = "bad option:";
        for (const std::string& word : app.remaining()) {
            error += " " + word;
        }
        return std::nullopt;
    }
    if (options.link.empty() && options.listen.empty()) {
        error = "--link PATH or --listen URL is required";
        return std::nullopt;
    }
    for (std::size_t i = 0; i < options.moreModules.size(); ++i) {
        if (options.moreModules[i].line.address > kMaxStationAddress) {
            error = "module " + std::to_string(i + 2) + " follows station " +
                    std::to_string(kMaxStationAddress) + " and needs its own --address";
            return std::nullopt;
        }
    }
    return options;
}

const char* programName() {
    return MODULE_SIM_NAME;
}

std::string usageText() {
    ProgramOptions options;
    CLI::App app;
    setUp(app, options);
    const CLI::App& table = app;
    // The GNU form ("Usage:", then "  or:"), which help2man takes for the
    // synopsis rather than the first lines of the description.
    const std::string name = programName();
    return "Usage: " + name + " --link PATH [OPTION]... [--next-module [MODULE OPTION]...]...\n" +
           "  or:  " + name + " --listen URL [--listen URL]... [OPTION]...\n" +
           "\n"
           "A virtual four-channel temperature transmitter (Modbus RTU slave) on a\n"
           "pseudo-terminal; PATH becomes a symbolic link to its device. With --listen\n"
           "the same line is served over TCP as a gateway would, one request at a time\n"
           "from any number of clients in turn.\n" +
           // make_group opens with a blank line and the group's name.
           HelpFormatter()
               .make_group(kListed, false, table.get_options([](const CLI::Option* option) {
                   return option->get_group() == kListed;
               }))
               .substr(kListed.size() + 3);
}

std::string versionText() {
    return std::string(programName()) + " " + MODULE_SIM_VERSION + "\n" +
           std::string(notice::kLicence);
}

} // namespace modulesim
