// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "cli/Settings.h"

#include "cli/Arguments.h"
#include "cli/Exit.h"

#include "device/ValueChecks.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <set>
#include <vector>

namespace cli {

namespace {

[[noreturn]] void bad(const std::string& key, const std::string& why) {
    throw Failure(Exit::Usage, "key '" + key + "': " + why + "; nothing written");
}

// File order, so that of several wrong keys the first one is named.
using Json = nlohmann::ordered_json;

// Nesting deeper than this is refused before it is built.
constexpr int kMaxDepth = 64;

int wholeNumber(const Json& value, const std::string& key, int min, int max) {
    const double number = value.is_number() ? value.get<double>() : 0;
    if (!value.is_number() || number != std::floor(number) || number < min || number > max) {
        bad(key, "not a whole number from " + std::to_string(min) + " to " + std::to_string(max));
    }
    return static_cast<int>(number);
}

std::string text(const Json& value, const std::string& key) {
    if (!value.is_string()) {
        bad(key, "not a text");
    }
    return value.get<std::string>();
}

// A text that `lookup` knows, as what it found; otherwise the text and `refusal`.
template <class Lookup>
auto named(const Json& value, const std::string& key, Lookup lookup, const std::string& refusal) {
    const std::string name = text(value, key);
    auto found = lookup(name);
    if (!found) {
        bad(key, "'" + name + "' " + refusal);
    }
    return found;
}

int offsetTenths(const Json& value, const std::string& key) {
    const double scaled = value.is_number() ? value.get<double>() * 10 : 0;
    const double tenths = std::round(scaled);
    if (!value.is_number() || std::abs(scaled - tenths) > 1e-6 ||
        std::abs(tenths) > std::numeric_limits<std::int16_t>::max() ||
        !device::InModuleRange(device::Quantity::Offset, static_cast<std::int32_t>(tenths))) {
        bad(key, "each offset is a number from " + tenthsText(offsetMinTenths()) + " to " +
                     tenthsText(offsetMaxTenths()) + " with at most one decimal");
    }
    return static_cast<int>(tenths);
}

using Reader = std::function<void(Settings&, const Json&, const std::string&)>;

const std::map<std::string, Reader>& readers() {
    static const std::map<std::string, Reader> kReaders{
        {"station_address",
         [](Settings& s, const Json& v, const std::string& k) {
             s.stationAddress = wholeNumber(v, k, kFirstStation, kLastStation);
         }},
        {"baud",
         [](Settings& s, const Json& v, const std::string& k) {
             const int baud = wholeNumber(v, k, 1, 10000000);
             if (!pcCanRun(baud)) {
                 bad(k, std::to_string(baud) + " is not a rate that both module and PC can run");
             }
             s.baud = baud;
         }},
        {"stop_bits",
         [](Settings& s, const Json& v, const std::string& k) {
             const std::string refusal = "is not 1 or 2 (a PC line cannot run 1.5)";
             // Hand-written files give the count as a number as often as a text.
             if (v.is_number()) {
                 const double number = v.get<double>();
                 const auto bits = number == 1 || number == 2
                                       ? pcStopBits(std::to_string(static_cast<int>(number)))
                                       : std::nullopt;
                 if (!bits) {
                     bad(k, v.dump() + " " + refusal);
                 }
                 s.stopBits = bits;
                 return;
             }
             s.stopBits = named(v, k, pcStopBits, refusal);
         }},
        {"parity",
         [](Settings& s, const Json& v, const std::string& k) {
             s.parity = named(v, k, parityFromName, "is not none, odd or even");
         }},
        {"offsets_c",
         [](Settings& s, const Json& v, const std::string& k) {
             if (!v.is_array() || v.size() != kChannels) {
                 bad(k, "not a list of four numbers");
             }
             Offsets offsets{};
             for (std::size_t i = 0; i < offsets.size(); ++i) {
                 offsets[i] = offsetTenths(v[i], k);
             }
             s.offsets = offsets;
         }},
        {"id", [](Settings& s, const Json& v,
                  const std::string& k) { s.id = wholeNumber(v, k, 0, 0xFFFF); }},
        // When a backup read the module; never written.
        {"time", [](Settings&, const Json& v, const std::string& k) { text(v, k); }},
    };
    return kReaders;
}

// The document, refusing what the parser would let pass: a key given twice (the
// parser keeps the last) and nesting past kMaxDepth.
Json parseDocument(const std::string& text) {
    std::vector<std::set<std::string>> keys;
    const auto check = [&keys](int depth, Json::parse_event_t event, Json& parsed) {
        if (depth > kMaxDepth) {
            throw Failure(Exit::Usage, "not a JSON file: nested too deeply; nothing written");
        }
        if (event == Json::parse_event_t::object_start) {
            keys.emplace_back();
        } else if (event == Json::parse_event_t::object_end) {
            keys.pop_back();
        } else if (event == Json::parse_event_t::key &&
                   !keys.back().insert(parsed.get<std::string>()).second) {
            bad(parsed.get<std::string>(), "given twice");
        }
        return true;
    };
    try {
        return Json::parse(text, check);
    } catch (const Json::exception& error) {
        // "[json.exception.parse_error.101] parse error at line 1, ...": from "parse error".
        // A number past a double's range ("1e400") is out_of_range, not parse_error.
        const std::string what = error.what();
        const std::size_t from = what.find("] ");
        throw Failure(Exit::Usage, "not a JSON file: " +
                                       (from == std::string::npos ? what : what.substr(from + 2)) +
                                       "; nothing written");
    }
}

} // namespace

Settings parseSettings(const std::string& json) {
    const Json document = parseDocument(json);
    if (!document.is_object()) {
        throw Failure(Exit::Usage, "not a JSON object of settings; nothing written");
    }
    Settings settings;
    for (const auto& [key, value] : document.items()) {
        const auto reader = readers().find(key);
        if (reader == readers().end()) {
            bad(key,
                "unknown (known: station_address, baud, stop_bits, parity, offsets_c, id, time)");
        }
        reader->second(settings, value, key);
    }
    if (!settings.stationAddress && !settings.baud && !settings.stopBits && !settings.parity &&
        !settings.offsets) {
        throw Failure(Exit::Usage, "the file holds no setting to write; nothing written");
    }
    return settings;
}

AddressChoice applyAddress(const Settings& file, int moduleAddress,
                           const std::function<int()>& moduleId, bool withAddress) {
    if (!file.stationAddress || *file.stationAddress == moduleAddress || withAddress) {
        return {file.stationAddress.value_or(moduleAddress), std::nullopt};
    }
    std::string why;
    if (!file.id) {
        why = "the file has no id to show it is this module's";
    } else if (const int id = moduleId(); id != *file.id) {
        why = "the file is module " + std::to_string(*file.id) + "'s, this is module " +
              std::to_string(id);
    } else {
        return {*file.stationAddress, std::nullopt};
    }
    return {moduleAddress, "apply: keeping station address " + std::to_string(moduleAddress) +
                               ", not the file's " + std::to_string(*file.stationAddress) + ": " +
                               why + " (--with-address writes it)"};
}

Record settingsRecord(int stationAddress, const ModuleLine& line, const Offsets& offsets, int id) {
    Value::List offsetList;
    for (const int tenths : offsets) {
        offsetList.emplace_back(Tenths{tenths});
    }
    return {
        {"station_address", stationAddress},
        {"baud", line.baud ? Value(*line.baud) : Value()},
        {"stop_bits", line.stopBits ? Value(*line.stopBits) : Value()},
        {"parity", line.parity ? Value(parityName(*line.parity)) : Value()},
        {"offsets_c", offsetList},
        {"id", id},
    };
}

} // namespace cli
