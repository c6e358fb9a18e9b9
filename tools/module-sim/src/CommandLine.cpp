#include "modulesim/CommandLine.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>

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

bool applyOption(const std::string& name, const std::string& value, ProgramOptions& options) {
    ModuleConfig& module = currentModule(options);
    if (name == "--link") {
        options.link = value;
        return !value.empty();
    }
    if (name == "--address") {
        const auto address = parseInteger(value);
        if (!address || *address < kMinStationAddress || *address > kMaxStationAddress) {
            return false;
        }
        module.line.address = static_cast<std::uint8_t>(*address);
        return true;
    }
    if (name == "--baud") {
        const auto rate = parseInteger(value);
        for (std::size_t i = 0; rate && i < kBaudRates.size(); ++i) {
            if (kBaudRates[i] == *rate) {
                module.line.baudIndex = static_cast<int>(i);
                return true;
            }
        }
        return false;
    }
    if (name == "--stop") {
        if (value == "1" || value == "1.5" || value == "2") {
            module.line.stopBitIndex = value == "1" ? 0 : value == "1.5" ? 1 : 2;
            return true;
        }
        return false;
    }
    if (name == "--parity") {
        if (value == "none" || value == "odd" || value == "even") {
            module.line.parityIndex = value == "none" ? 0 : value == "odd" ? 1 : 2;
            return true;
        }
        return false;
    }
    if (name == "--temps") {
        return parseTemperatures(value, module);
    }
    if (name == "--offsets") {
        return parseOffsets(value, module);
    }
    if (name == "--id") {
        const auto id = parseInteger(value);
        if (!id || *id < 0 || *id > 0xFFFF) {
            return false;
        }
        module.randomId = static_cast<std::uint16_t>(*id);
        return true;
    }
    if (name == "--fault") {
        const auto fault = faultFromName(value);
        if (fault) {
            options.fault = *fault;
        }
        return fault.has_value();
    }
    return false;
}

} // namespace

std::optional<ProgramOptions> parseCommandLine(const std::vector<std::string>& args,
                                               std::string& error) {
    ProgramOptions options;
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string name = args[i];
        if (name == "--help" || name == "-h") {
            options.help = true;
            return options;
        }
        if (name == "--next-module") {
            startNextModule(options);
            continue;
        }
        std::string value;
        if (const auto equals = name.find('='); name.starts_with("--") && equals != name.npos) {
            value = name.substr(equals + 1);
            name.resize(equals);
        } else if (i + 1 < args.size()) {
            value = args[++i];
        } else {
            error = "missing value for " + name;
            return std::nullopt;
        }
        if (!applyOption(name, value, options)) {
            error = "bad option: " + name + " " + value;
            return std::nullopt;
        }
    }
    if (options.link.empty()) {
        error = "--link PATH is required";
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

std::string usageText() {
    return "usage: module-sim --link PATH [--address N] [--baud RATE] [--stop 1|2]\n"
           "                  [--parity none|odd|even] [--temps T1,T2,T3,T4]\n"
           "                  [--offsets O1,O2,O3,O4] [--id N]\n"
           "                  [--fault none|silent|bad-crc|split|stray]\n"
           "                  [--next-module [MODULE OPTIONS]]...\n"
           "\n"
           "A virtual four-channel temperature transmitter (Modbus RTU slave) on a\n"
           "pseudo-terminal; PATH becomes a symbolic link to its device.\n"
           "  --address N   station address, 1..247 (default 1)\n"
           "  --baud RATE   300 600 1200 2400 4800 9600 19200 38400 43000 56000 57600\n"
           "                115200 (default 9600)\n"
           "  --stop        stop bits (default 1)\n"
           "  --parity      parity (default none)\n"
           "  --temps       degrees per channel, 'err' for a channel in error\n"
           "                (default 25.3,-1.5,0,100.0)\n"
           "  --offsets     degrees per channel, -12.8..12.7 (default 0,0,0,0)\n"
           "  --id N        random ID, 0..65535 (default 4660)\n"
           "  --fault       silent: never answer; bad-crc: corrupt the CRC;\n"
           "                split: reply in two bursts 60 ms apart;\n"
           "                stray: one stray byte 500 ms before each reply\n"
           "  --next-module another module on the same line; the module options after\n"
           "                it (--address --baud --stop --parity --temps --offsets --id)\n"
           "                describe that one. It starts with the previous module's\n"
           "                line settings at the next address and the default registers.\n"
           "                Replies that go out together collide into one garbled\n"
           "                burst (a broadcast, or two modules at one address).\n"
           "                --link and --fault are the line's, wherever they stand.\n";
}

} // namespace modulesim
