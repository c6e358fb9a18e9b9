// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "link/FrameTap.h"
#include "link/Reply.h"
#include "modbus/ByteArray.h"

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
    // Another master's request body (station address and PDU, any function) as it
    // came, for tmctl-serve's share; the reply body as it came, its CRC (or header)
    // checked and taken off, or no reply, the broadcast's included. Whether the
    // reply fits the request is the caller's to check. None on a link that cannot.
    virtual Reply<ByteArray> forward(const ByteArray& request);
    // Where to show every frame from here on (tmctl --verbose); none by default.
    virtual void setTap(FrameTap*) {}
};

} // namespace links
