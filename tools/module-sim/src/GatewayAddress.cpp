// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "modulesim/GatewayAddress.h"

#include <charconv>

namespace modulesim {

std::string GatewayAddress::name() const {
    const bool ipv6 = host.find(':') != std::string::npos;
    return std::string(framing == GatewayFraming::ModbusTcp ? "tcp://" : "rtu+tcp://") +
           (ipv6 ? "[" + host + "]" : host) + ":" + std::to_string(port);
}

std::variant<GatewayAddress, std::string> parseGatewayAddress(std::string_view text) {
    const auto fail = [&] {
        return "\"" + std::string(text) + "\" is not tcp://HOST[:PORT] or rtu+tcp://HOST:PORT";
    };
    GatewayAddress address;
    std::string_view rest;
    if (text.starts_with("tcp://")) {
        rest = text.substr(6);
    } else if (text.starts_with("rtu+tcp://")) {
        address.framing = GatewayFraming::RtuOverTcp;
        rest = text.substr(10);
    } else {
        return fail();
    }
    std::string_view portText;
    if (rest.starts_with("[")) {
        const auto close = rest.find(']');
        if (close == std::string_view::npos || close == 1) {
            return fail();
        }
        address.host = rest.substr(1, close - 1);
        rest = rest.substr(close + 1);
        if (!rest.empty() && !rest.starts_with(":")) {
            return fail();
        }
        portText = rest.empty() ? rest : rest.substr(1);
    } else {
        const auto colon = rest.find(':');
        address.host = rest.substr(0, colon);
        if (colon != std::string_view::npos) {
            portText = rest.substr(colon + 1);
            if (portText.empty()) {
                return fail();
            }
        }
    }
    if (address.host.empty()) {
        return fail();
    }
    if (portText.empty()) {
        if (address.framing == GatewayFraming::RtuOverTcp) {
            return fail();
        }
        address.port = 502;
        return address;
    }
    unsigned port = 0;
    const auto [end, error] =
        std::from_chars(portText.data(), portText.data() + portText.size(), port);
    if (error != std::errc{} || end != portText.data() + portText.size() || port < 1 ||
        port > 65535) {
        return fail();
    }
    address.port = static_cast<std::uint16_t>(port);
    return address;
}

} // namespace modulesim
