// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

namespace modulesim {

// Where a gateway face listens, read by the virtual module itself rather than by
// the tools' port-name parser: it is the oracle the tools' network links are
// tested against, so a fault in their parsing must not be mirrored here.
enum class GatewayFraming { ModbusTcp, RtuOverTcp };

struct GatewayAddress {
    GatewayFraming framing = GatewayFraming::ModbusTcp;
    std::string host; // an IPv6 address without its brackets
    std::uint16_t port = 0;

    // "tcp://127.0.0.1:1502", "rtu+tcp://[::1]:4001"
    std::string name() const;
    bool operator==(const GatewayAddress&) const = default;
};

// "tcp://HOST[:PORT]" (port 502 unless given) or "rtu+tcp://HOST:PORT"; why not,
// naming the text, for anything else.
std::variant<GatewayAddress, std::string> parseGatewayAddress(std::string_view text);

} // namespace modulesim
