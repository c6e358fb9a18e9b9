#include "cli/Settings.h"

#include "cli/Arguments.h"
#include "cli/Exit.h"

#include "cli/Json.h"
#include "device/ValueChecks.h"

#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <set>

namespace cli {

namespace {

[[noreturn]] void bad(const std::string& key, const std::string& why) {
    throw Failure(Exit::Usage, "key '" + key + "': " + why + "; nothing written");
}

const Json::Number* numberOf(const Json& value) {
    return std::get_if<Json::Number>(&value.data);
}

int wholeNumber(const Json& value, const std::string& key, int min, int max) {
    const Json::Number* number = numberOf(value);
    if (number == nullptr || number->value != std::floor(number->value) || number->value < min ||
        number->value > max) {
        bad(key, "not a whole number from " + std::to_string(min) + " to " + std::to_string(max));
    }
    return static_cast<int>(number->value);
}

std::string text(const Json& value, const std::string& key) {
    const auto* s = std::get_if<std::string>(&value.data);
    if (s == nullptr) {
        bad(key, "not a text");
    }
    return *s;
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
    const Json::Number* number = numberOf(value);
    const double scaled = number == nullptr ? 0 : number->value * 10;
    const double tenths = std::round(scaled);
    if (number == nullptr || std::abs(scaled - tenths) > 1e-6 ||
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
             s.stopBits =
                 named(v, k, pcStopBits, "is not \"1\" or \"2\" (a PC line cannot run 1.5)");
         }},
        {"parity",
         [](Settings& s, const Json& v, const std::string& k) {
             s.parity = named(v, k, parityFromName, "is not none, odd or even");
         }},
        {"offsets_c",
         [](Settings& s, const Json& v, const std::string& k) {
             const auto* list = std::get_if<Json::Array>(&v.data);
             if (list == nullptr || list->size() != kChannels) {
                 bad(k, "not a list of four numbers");
             }
             Offsets offsets{};
             for (std::size_t i = 0; i < offsets.size(); ++i) {
                 offsets[i] = offsetTenths((*list)[i], k);
             }
             s.offsets = offsets;
         }},
        {"id", [](Settings& s, const Json& v,
                  const std::string& k) { s.id = wholeNumber(v, k, 0, 0xFFFF); }},
    };
    return kReaders;
}

} // namespace

Settings parseSettings(const std::string& json) {
    const auto parsed = parseJson(json);
    if (const auto* error = std::get_if<JsonError>(&parsed)) {
        throw Failure(Exit::Usage, "not a JSON file: " + error->message + " at byte " +
                                       std::to_string(error->offset) + "; nothing written");
    }
    const auto* object = std::get_if<Json::Object>(&std::get<Json>(parsed).data);
    if (object == nullptr) {
        throw Failure(Exit::Usage, "not a JSON object of settings; nothing written");
    }
    Settings settings;
    std::set<std::string> seen;
    for (const auto& [key, value] : *object) {
        const auto reader = readers().find(key);
        if (reader == readers().end()) {
            bad(key, "unknown (known: station_address, baud, stop_bits, parity, offsets_c, id)");
        }
        if (!seen.insert(key).second) {
            bad(key, "given twice");
        }
        reader->second(settings, value, key);
    }
    if (!settings.stationAddress && !settings.baud && !settings.stopBits && !settings.parity &&
        !settings.offsets) {
        throw Failure(Exit::Usage, "the file holds no setting to write; nothing written");
    }
    return settings;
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
