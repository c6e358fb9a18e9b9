// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "link/FrameTap.h"
#include "link/Reply.h"

#include <cstdint>
#include <span>
#include <vector>

namespace links {

// One open line to one or more modules, on a serial port or through a network
// gateway: Modbus transactions that come back answered or with no reply, or throw
// a Failure (refused, port gone).
class ModbusLink {
public:
    virtual ~ModbusLink() = default;

    virtual Reply<std::vector<std::uint16_t>> readRegisters(int station, std::uint16_t first,
                                                            int count) = 0;
    virtual Reply<Written> writeRegister(int station, std::uint16_t address,
                                         std::uint16_t value) = 0;
    virtual Reply<Written> writeRegisters(int station, std::uint16_t first,
                                          std::span<const std::uint16_t> values) = 0;
    // Sends the probe (device::ProbeRequest) to the broadcast address and waits for
    // an answer, which libmodbus would not do by itself; the reply's CRC must hold.
    // The probe's registers, device::kProbeRegisters of them.
    virtual Reply<std::vector<std::uint16_t>> probe() = 0;
    // Where to show every frame from here on (tmctl --verbose); none by default.
    virtual void setTap(FrameTap*) {}
};

} // namespace links
