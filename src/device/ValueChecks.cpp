// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "device/ValueChecks.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <vector>

namespace device {

namespace {

std::optional<double> PlainNumber(std::string_view text) {
    double value = 0.0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) {
        return std::nullopt;
    }
    return value;
}

char Lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool SameEntry(std::string_view entry, std::string_view text) {
    if (std::ranges::equal(entry, text, {}, Lower, Lower)) {
        return true;
    }
    const auto entryNumber = PlainNumber(entry);
    const auto textNumber = PlainNumber(text);
    return entryNumber && textNumber && *entryNumber == *textNumber;
}

// No PC line runs it, so a choice of it is taken as this rate.
constexpr std::string_view kPcFallbackBaud = "9600";

} // namespace

bool InModuleRange(Quantity quantity, std::int32_t value) {
    const QuantityInfo& info = Info(quantity);
    return info.writable && value >= info.min && value <= info.max;
}

std::optional<std::uint16_t> RegisterValue(Quantity quantity, std::int32_t value) {
    if (!InModuleRange(quantity, value)) {
        return std::nullopt;
    }
    return static_cast<std::uint16_t>(value);
}

std::optional<std::int32_t> ListIndex(Quantity quantity, std::string_view text) {
    const auto list = Info(quantity).list;
    const auto found = std::ranges::find_if(
        list, [text](const ListEntry& entry) { return SameEntry(entry.text, text); });
    if (found == list.end()) {
        return std::nullopt;
    }
    return static_cast<std::int32_t>(found - list.begin());
}

std::optional<std::string_view> ListText(Quantity quantity, std::int32_t index) {
    const auto list = Info(quantity).list;
    if (index < 0 || index >= static_cast<std::int32_t>(list.size())) {
        return std::nullopt;
    }
    return list[static_cast<std::size_t>(index)].text;
}

std::int32_t PcBaudIndex(std::int32_t index) {
    const auto list = Info(Quantity::BaudRate).list;
    if (index >= 0 && index < static_cast<std::int32_t>(list.size()) &&
        !list[static_cast<std::size_t>(index)].pcLine) {
        return *ListIndex(Quantity::BaudRate, kPcFallbackBaud);
    }
    return index;
}

std::span<const int> PcLineRates() {
    static const std::vector<int> rates = [] {
        std::vector<int> out;
        for (const ListEntry& entry : kBaudRates) {
            int rate = 0;
            std::from_chars(entry.text.data(), entry.text.data() + entry.text.size(), rate);
            if (entry.pcLine) {
                out.push_back(rate);
            }
        }
        return out;
    }();
    return rates;
}

bool PcLineRuns(int rate) {
    const auto rates = PcLineRates();
    return std::find(rates.begin(), rates.end(), rate) != rates.end();
}

} // namespace device
