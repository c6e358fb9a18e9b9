// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "support/ModbusLine.h"

#include <algorithm>

modulesim::SimulatorOptions ModuleAt(int baud, std::uint8_t address) {
    modulesim::SimulatorOptions options;
    const auto& rates = modulesim::kBaudRates;
    options.module.line.baudIndex =
        static_cast<int>(std::find(rates.begin(), rates.end(), baud) - rates.begin());
    options.module.line.address = address;
    return options;
}

std::chrono::duration<double, std::milli> TransactionOnLine(std::size_t requestBytes,
                                                            std::size_t replyBytes, int baud) {
    constexpr double kBitsPerByte = 10.0; // start, eight data bits, stop
    constexpr double kSilentCharacters = 3.5;
    const double characters =
        static_cast<double>(requestBytes + replyBytes) + 2 * kSilentCharacters;
    return std::chrono::duration<double, std::milli>(characters * kBitsPerByte * 1000.0 / baud);
}

int MeasureAtEachRate(const std::function<bool(int baud, const ScratchDir& dir)>& measure) {
    const ScratchDir dir;
    bool complete = true;
    for (const int baud : {9600, 115200}) {
        complete = measure(baud, dir) && complete;
    }
    return complete ? 0 : 1;
}
