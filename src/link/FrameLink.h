// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "link/FrameTap.h"
#include "link/Line.h"
#include "link/ModbusLink.h"
#include "modbus/ByteArray.h"

#include <chrono>
#include <string>
#include <string_view>
#include <variant>

namespace links {

// A link that builds each request and checks each reply itself (cli/Transaction.h),
// leaving to the carrier (a serial line, a TCP stream) only the bytes: so that
// every carrier checks replies alike and shows its frames to a tap.
class FrameLink : public ModbusLink {
public:
    Reply<std::vector<std::uint16_t>> readRegisters(int station, std::uint16_t first,
                                                    int count) override;
    Reply<Written> writeRegister(int station, std::uint16_t address, std::uint16_t value) override;
    Reply<Written> writeRegisters(int station, std::uint16_t first,
                                  std::span<const std::uint16_t> values) override;
    Reply<std::vector<std::uint16_t>> probe() override;
    Reply<ByteArray> forward(const ByteArray& request) override;
    void setTap(FrameTap* tap) override { tap_ = tap; }

protected:
    FrameLink(std::string port, const Line& line, std::chrono::milliseconds timeout)
        : port_(std::move(port)), line_(line), timeout_(timeout) {}

    // The reply's body (station address and PDU, its CRC or header checked and
    // taken off), or no reply; a port fault is thrown as Failure (Port).
    using Outcome = std::variant<ByteArray, NoReply>;
    // One request body out, its reply back.
    virtual Outcome transact(const ByteArray& request) = 0;

    // An RTU frame as it came, shown, its CRC checked and taken off.
    Outcome rtuReply(int station, std::span<const std::uint8_t> frame) const;
    NoReply silence(int station) const;
    NoReply garbled(int station, const std::string& fault) const;
    void show(FrameTap::Kind kind, std::span<const std::uint8_t> bytes,
              std::string_view fault = {}) const;

    const std::string& port() const { return port_; }
    std::chrono::milliseconds timeout() const { return timeout_; }

private:
    Reply<std::vector<std::uint16_t>> exchange(const ByteArray& request);

    std::string port_;
    Line line_;
    std::chrono::milliseconds timeout_;
    FrameTap* tap_ = nullptr;
};

} // namespace links
