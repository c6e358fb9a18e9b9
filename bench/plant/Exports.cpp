// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "Exports.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdio>
#include <ctime>

namespace plant {

namespace {

// `name{a="1",b="x"} value` as its name, labels and value; escapes are not needed
// for the rig's own names.
struct Sample {
    std::string_view name;
    std::map<std::string_view, std::string_view> labels;
    double value = 0;
};

std::optional<Sample> parseSample(std::string_view line) {
    if (line.empty() || line[0] == '#') {
        return std::nullopt;
    }
    Sample sample;
    const std::size_t brace = line.find('{');
    const std::size_t space = line.rfind(' ');
    if (space == std::string_view::npos) {
        return std::nullopt;
    }
    sample.name = line.substr(0, std::min(brace, space));
    if (brace != std::string_view::npos && brace < space) {
        std::string_view rest = line.substr(brace + 1, line.rfind('}') - brace - 1);
        while (!rest.empty()) {
            const std::size_t eq = rest.find("=\"");
            const std::size_t end = rest.find('"', eq + 2);
            if (eq == std::string_view::npos || end == std::string_view::npos) {
                break;
            }
            sample.labels[rest.substr(0, eq)] = rest.substr(eq + 2, end - eq - 2);
            rest = rest.substr(std::min(rest.size(), end + 2));
        }
    }
    sample.value = std::strtod(std::string(line.substr(space + 1)).c_str(), nullptr);
    return sample;
}

StationKey keyOf(const Sample& sample) {
    return {std::string(sample.labels.at("line")),
            std::stoi(std::string(sample.labels.at("address")))};
}

} // namespace

MetricsPage parseMetrics(std::string_view page) {
    MetricsPage out;
    while (!page.empty()) {
        const std::size_t end = page.find('\n');
        const std::string_view line = page.substr(0, end);
        page = end == std::string_view::npos ? std::string_view() : page.substr(end + 1);
        const auto sample = parseSample(line);
        if (!sample) {
            continue;
        }
        const auto has = [&](const char* label) { return sample->labels.count(label) != 0; };
        if (sample->name == "tmconsole_temperature_celsius") {
            StationExport& station = out.stations[keyOf(*sample)];
            station.tenths[std::stoi(std::string(sample->labels.at("channel")))] =
                static_cast<int>(std::lround(sample->value * 10));
            if (has("station")) {
                station.name = sample->labels.at("station");
            }
        } else if (sample->name == "tmconsole_station_up") {
            StationExport& station = out.stations[keyOf(*sample)];
            station.up = sample->value != 0;
            if (has("station")) {
                station.name = sample->labels.at("station");
            }
        } else if (sample->name == "tmconsole_last_success_timestamp_seconds") {
            out.stations[keyOf(*sample)].lastSuccess = std::chrono::system_clock::time_point(
                std::chrono::milliseconds(std::llround(sample->value * 1000)));
        } else if (sample->name == "tmconsole_line_up") {
            out.lineUp[std::string(sample->labels.at("line"))] = sample->value != 0;
        } else if (sample->name == "tmconsole_rounds_skipped_total") {
            out.roundsSkipped[std::string(sample->labels.at("line"))] =
                static_cast<std::uint64_t>(sample->value);
        }
    }
    return out;
}

std::optional<std::chrono::system_clock::time_point> parseIsoTime(const std::string& text) {
    std::tm calendar{};
    int millis = 0;
    char sign = 'Z';
    int offsetHours = 0;
    int offsetMinutes = 0;
    const int fields =
        std::sscanf(text.c_str(), "%d-%d-%dT%d:%d:%d.%d%c%d:%d", &calendar.tm_year,
                    &calendar.tm_mon, &calendar.tm_mday, &calendar.tm_hour, &calendar.tm_min,
                    &calendar.tm_sec, &millis, &sign, &offsetHours, &offsetMinutes);
    if (fields < 7) {
        return std::nullopt;
    }
    calendar.tm_year -= 1900;
    calendar.tm_mon -= 1;
    const std::time_t utc = timegm(&calendar);
    const int offset = (sign == '-' ? -1 : 1) * (offsetHours * 60 + offsetMinutes);
    return std::chrono::system_clock::from_time_t(utc) + std::chrono::milliseconds(millis) -
           std::chrono::minutes(sign == 'Z' ? 0 : offset);
}

std::optional<StateMessage> parseState(std::string_view payload) {
    const auto json = nlohmann::json::parse(payload, nullptr, false);
    if (json.is_discarded() || !json.is_object() || !json.contains("temperatures_c")) {
        return std::nullopt;
    }
    const auto time = parseIsoTime(json.at("time").get<std::string>());
    if (!time) {
        return std::nullopt;
    }
    StateMessage state;
    state.station = {json.at("line").get<std::string>(), json.at("address").get<int>()};
    state.time = *time;
    state.up = json.at("up").get<bool>();
    for (const auto& value : json.at("temperatures_c")) {
        state.tenths.push_back(value.is_null() ? std::nullopt
                                               : std::optional<int>(static_cast<int>(
                                                     std::lround(value.get<double>() * 10))));
    }
    return state;
}

} // namespace plant
