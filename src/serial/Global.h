// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "platform/SerialCodes.h"

#include <cstdint>

// The serial library's parameter codes, as the serial port object uses them.
namespace Global {

// The parity, data-bits and stop-bits codes are the library's own (SerialCodes.h);
// the baud codes are looked up in a table filled from the library's rates.

// Fills the baud-rate table once per run; later calls return at once.
void InitParamTables();

// The library's code for a rate in bit/s, or -1 when the table has no such
// rate (43000 and 56000 among them). The match is exact.
std::int32_t BaudToCode(std::int32_t rate);

// How many times the table has been filled in this run (1 after any use).
int ParamTableFills();

} // namespace Global
