// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "modulesim/ModuleSimulator.h"

#include "support/ScratchDir.h"

#include <chrono>
#include <cstddef>
#include <functional>

// The virtual module answering at `baud` at `address`, the other settings as shipped.
modulesim::SimulatorOptions ModuleAt(int baud, std::uint8_t address = 1);

// The least time one Modbus RTU transaction holds the line: request and reply, ten bits
// a byte, each followed by the silent interval of 3.5 characters. Reading the four
// temperatures (8 + 13 bytes) at 9600: (21 + 7) x 10 / 9600 = 29.2 ms.
std::chrono::duration<double, std::milli> TransactionOnLine(std::size_t requestBytes,
                                                            std::size_t replyBytes, int baud);

// Runs `measure` at the factory rate and at the fastest, each with the same scratch
// directory; the exit status: 0 when every rate was measured.
int MeasureAtEachRate(const std::function<bool(int baud, const ScratchDir& dir)>& measure);
