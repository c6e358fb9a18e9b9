// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

// Port names that reach a line through a network gateway rather than a serial
// device: "tcp://HOST[:PORT]" (Modbus TCP, the MBAP header in place of the CRC,
// port 502 unless given) and "rtu+tcp://HOST:PORT" (RTU frames, CRC and all,
// passed through a TCP stream; such servers have no standard port, so it must be
// given). An IPv6 literal stands in brackets, a link-local one with its
// interface after %: "tcp://[fd00::7]:1502", "tcp://[fe80::1%eth0]:502".

enum class NetworkFraming { ModbusTcp, RtuOverTcp };

struct NetworkPort {
    NetworkFraming framing = NetworkFraming::ModbusTcp;
    // Without the brackets of an IPv6 literal, with its %interface, ready for the
    // resolver.
    std::string host;
    std::uint16_t port = 0;

    friend bool operator==(const NetworkPort&, const NetworkPort&) = default;
};

// Why a name that claims to be a network port is not one, naming it.
struct PortNameError {
    std::string message;
};

constexpr std::uint16_t kModbusTcpPort = 502;

// A serial device's name (monostate), a network port, or a name that starts as one
// and does not parse (the error). Nothing is resolved or connected here.
std::variant<std::monostate, NetworkPort, PortNameError> ParseNetworkPort(std::string_view name);

// True when the name claims to be a network port, parsed or not.
bool IsNetworkPortName(std::string_view name);

// The name again, in the form the parser reads: "rtu+tcp://[::1]:4001".
std::string NetworkPortName(const NetworkPort& port);
