// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "device/Quantities.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

// Checks of values against the module's table, without Qt: ranges and list
// look-ups that a program without Qt (tmctl) shares with the console. Every
// check refuses rather than wraps.
namespace device {

// Within what the module takes for a write: offsets -128..127 tenths (-12.8 to
// 12.7 degrees), station address 0..65535, a list's indexes. False for a
// quantity that is not written.
bool InModuleRange(Quantity quantity, std::int32_t value);

// The register value of an in-range write: offset -3 is FF FD. None otherwise.
std::optional<std::uint16_t> RegisterValue(Quantity quantity, std::int32_t value);

// A list entry's index by its text: as listed ("1.5", "EVEN"), in either case
// ("even"), or the same number ("2" for "2.0", "9600"). None when no entry matches
// or the quantity has no list.
std::optional<std::int32_t> ListIndex(Quantity quantity, std::string_view text);
// A list entry's text, or none outside the list.
std::optional<std::string_view> ListText(Quantity quantity, std::int32_t index);

// A baud-rate index that a PC line can run: an index that the table marks as no PC
// line (43000, index 8; 56000, index 9) becomes 9600 (index 5), every other stays.
std::int32_t PcBaudIndex(std::int32_t index);

// The module's rates at which this program can open a PC line, slowest first.
std::span<const int> PcLineRates();
bool PcLineRuns(int rate);

} // namespace device
