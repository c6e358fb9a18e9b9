// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "link/Line.h"

#include "device/ValueChecks.h"

#include <array>
#include <cctype>
#include <charconv>

namespace links {

namespace {

using device::Quantity;

// The parity enum follows the module's list, whose index the register holds.
static_assert(device::kParities[static_cast<int>(Parity::None)].text == "NONE" &&
              device::kParities[static_cast<int>(Parity::Odd)].text == "ODD" &&
              device::kParities[static_cast<int>(Parity::Even)].text == "EVEN");

int rateOf(std::string_view text) {
    int rate = 0;
    std::from_chars(text.data(), text.data() + text.size(), rate);
    return rate;
}

// The module's lists write "1.0" and "NONE"; this tool writes "1" and "none".
std::string stopBitsText(std::string_view listText) {
    const std::string text(listText);
    return text.size() > 2 && text.compare(text.size() - 2, 2, ".0") == 0
               ? text.substr(0, text.size() - 2)
               : text;
}

std::string lowerCase(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return out;
}

} // namespace

std::optional<Parity> parityFromName(std::string_view name) {
    // Only as this tool writes it: "NONE" in a settings file is a mistake to name.
    const auto parity = parityOfIndex(device::ListIndex(Quantity::Parity, name).value_or(-1));
    if (!parity || parityName(*parity) != name) {
        return std::nullopt;
    }
    return parity;
}

std::string parityName(Parity parity) {
    return lowerCase(device::ListText(Quantity::Parity, indexOfParity(parity)).value());
}

std::string describe(const Line& line) {
    return std::to_string(line.baud) + " " + framing(line);
}

std::string framing(const Line& line) {
    static constexpr std::array<char, 3> kLetters{'N', 'O', 'E'};
    return std::string("8") + kLetters.at(static_cast<std::size_t>(line.parity)) +
           std::to_string(line.stopBits);
}

const std::vector<int>& pcRates() {
    static const std::vector<int> rates(device::PcLineRates().begin(), device::PcLineRates().end());
    return rates;
}

bool pcCanRun(int baud) {
    return device::PcLineRuns(baud);
}

std::string ratesWithoutPcLine() {
    std::vector<std::string_view> rates;
    for (const device::ListEntry& entry : device::kBaudRates) {
        if (!entry.pcLine) {
            rates.push_back(entry.text);
        }
    }
    std::string text;
    for (std::size_t i = 0; i < rates.size(); ++i) {
        text += i == 0 ? "" : i + 1 == rates.size() ? " and " : ", ";
        text += rates[i];
    }
    return text;
}

std::optional<int> pcStopBits(std::string_view text) {
    if (text == "1") {
        return 1;
    }
    if (text == "2") {
        return 2;
    }
    return std::nullopt;
}

std::optional<int> baudOfIndex(int index) {
    const auto text = device::ListText(Quantity::BaudRate, index);
    if (!text) {
        return std::nullopt;
    }
    return rateOf(*text);
}

std::optional<int> indexOfBaud(int baud) {
    return device::ListIndex(Quantity::BaudRate, std::to_string(baud));
}

std::optional<std::string> stopBitsOfIndex(int index) {
    const auto text = device::ListText(Quantity::StopBits, index);
    if (!text) {
        return std::nullopt;
    }
    return stopBitsText(*text);
}

std::optional<int> indexOfStopBits(std::string_view stopBits) {
    return device::ListIndex(Quantity::StopBits, stopBits);
}

std::optional<Parity> parityOfIndex(int index) {
    if (!device::ListText(Quantity::Parity, index)) {
        return std::nullopt;
    }
    return static_cast<Parity>(index);
}

int indexOfParity(Parity parity) {
    return static_cast<int>(parity);
}

} // namespace links
