// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace links {

enum class Parity { None, Odd, Even };

// The serial line's settings as the PC runs them: 8 data bits always.
struct Line {
    int baud = 9600;
    int stopBits = 1;
    Parity parity = Parity::None;
    bool operator==(const Line&) const = default;
};

// "none", "odd", "even"; the module's parity register holds the same order.
std::optional<Parity> parityFromName(std::string_view name);
std::string parityName(Parity parity);

// "9600 8N1"
std::string describe(const Line& line);
// "8N1": the line without its rate.
std::string framing(const Line& line);

// The module's rates that a PC line can run, slowest first, as the device table
// marks them; libmodbus would quietly fall back to 9600 at any other rate.
const std::vector<int>& pcRates();
bool pcCanRun(int baud);
// The module's rates that no PC line runs, for help texts: "43000 and 56000".
std::string ratesWithoutPcLine();

// Stop bits as a PC line runs them: "1" or "2". The module's "1.5" is refused on
// purpose, as no PC serial line runs it.
std::optional<int> pcStopBits(std::string_view text);

// Register values of the module's line settings, by the device library's lists.
// Stop bits: 0 "1", 1 "1.5", 2 "2"; nothing for an index outside the lists.
std::optional<int> baudOfIndex(int index);
std::optional<int> indexOfBaud(int baud);
std::optional<std::string> stopBitsOfIndex(int index);
std::optional<int> indexOfStopBits(std::string_view stopBits);
std::optional<Parity> parityOfIndex(int index);
int indexOfParity(Parity parity);

} // namespace links
