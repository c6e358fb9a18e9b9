#include "cli/Line.h"

#include "device/Quantities.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>

namespace cli {

namespace {

// libmodbus knows only the termios speeds and quietly runs 9600 for any other
// rate; the module's 56000 is not among them.
constexpr std::array<int, 1> kRatesWithoutTermiosSpeed{56000};

int rateOf(const device::ListEntry& entry) {
    int rate = 0;
    std::from_chars(entry.text.data(), entry.text.data() + entry.text.size(), rate);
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

template <std::size_t N> bool inList(const device::ListEntry (&)[N], int index) {
    return index >= 0 && static_cast<std::size_t>(index) < N;
}

} // namespace

std::optional<Parity> parityFromName(std::string_view name) {
    for (int i = 0; inList(device::kParities, i); ++i) {
        if (lowerCase(device::kParities[i].text) == name) {
            return static_cast<Parity>(i);
        }
    }
    return std::nullopt;
}

std::string parityName(Parity parity) {
    return lowerCase(device::kParities[static_cast<std::size_t>(parity)].text);
}

std::string describe(const Line& line) {
    static constexpr std::array<char, 3> kLetters{'N', 'O', 'E'};
    return std::to_string(line.baud) + " 8" + kLetters.at(static_cast<std::size_t>(line.parity)) +
           std::to_string(line.stopBits);
}

const std::vector<int>& pcRates() {
    static const std::vector<int> rates = [] {
        std::vector<int> out;
        for (const device::ListEntry& entry : device::kBaudRates) {
            const int rate = rateOf(entry);
            if (entry.pcLine &&
                std::find(kRatesWithoutTermiosSpeed.begin(), kRatesWithoutTermiosSpeed.end(),
                          rate) == kRatesWithoutTermiosSpeed.end()) {
                out.push_back(rate);
            }
        }
        return out;
    }();
    return rates;
}

bool pcCanRun(int baud) {
    return std::find(pcRates().begin(), pcRates().end(), baud) != pcRates().end();
}

std::optional<int> baudOfIndex(int index) {
    if (!inList(device::kBaudRates, index)) {
        return std::nullopt;
    }
    return rateOf(device::kBaudRates[index]);
}

std::optional<int> indexOfBaud(int baud) {
    for (int i = 0; inList(device::kBaudRates, i); ++i) {
        if (rateOf(device::kBaudRates[i]) == baud) {
            return i;
        }
    }
    return std::nullopt;
}

std::optional<std::string> stopBitsOfIndex(int index) {
    if (!inList(device::kStopBits, index)) {
        return std::nullopt;
    }
    return stopBitsText(device::kStopBits[index].text);
}

std::optional<int> indexOfStopBits(std::string_view stopBits) {
    for (int i = 0; inList(device::kStopBits, i); ++i) {
        if (stopBitsText(device::kStopBits[i].text) == stopBits) {
            return i;
        }
    }
    return std::nullopt;
}

std::optional<Parity> parityOfIndex(int index) {
    if (!inList(device::kParities, index)) {
        return std::nullopt;
    }
    return static_cast<Parity>(index);
}

int indexOfParity(Parity parity) {
    return static_cast<int>(parity);
}

} // namespace cli
