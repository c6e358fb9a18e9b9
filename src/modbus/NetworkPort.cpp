// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "modbus/NetworkPort.h"

#include <array>
#include <charconv>

namespace {

struct Scheme {
    std::string_view prefix;
    NetworkFraming framing;
};

constexpr std::array<Scheme, 2> kSchemes{{
    {"tcp://", NetworkFraming::ModbusTcp},
    {"rtu+tcp://", NetworkFraming::RtuOverTcp},
}};

const Scheme* SchemeOf(std::string_view name) {
    for (const Scheme& scheme : kSchemes) {
        if (name.substr(0, scheme.prefix.size()) == scheme.prefix) {
            return &scheme;
        }
    }
    return nullptr;
}

bool IsHostCharacter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_';
}

bool IsIpv6Character(char c) {
    return (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') || (c >= '0' && c <= '9') || c == ':' ||
           c == '.';
}

template <typename Predicate> bool AllOf(std::string_view text, Predicate ok) {
    for (const char c : text) {
        if (!ok(c)) {
            return false;
        }
    }
    return true;
}

} // namespace

bool IsNetworkPortName(std::string_view name) {
    return SchemeOf(name) != nullptr;
}

std::variant<std::monostate, NetworkPort, PortNameError> ParseNetworkPort(std::string_view name) {
    const Scheme* scheme = SchemeOf(name);
    if (scheme == nullptr) {
        return std::monostate{};
    }
    const std::string quoted = "\"" + std::string(name) + "\"";
    const auto fail = [&](std::string_view why) {
        return PortNameError{"port name " + quoted + " " + std::string(why)};
    };
    NetworkPort port;
    port.framing = scheme->framing;
    std::string_view rest = name.substr(scheme->prefix.size());
    std::string_view portText;
    bool hasPort = false;
    if (rest.substr(0, 1) == "[") {
        const std::size_t close = rest.find(']');
        if (close == std::string_view::npos) {
            return fail("has no closing bracket for its IPv6 address");
        }
        const std::string_view inside = rest.substr(1, close - 1);
        // A link-local address names its interface after %: "fe80::1%eth0".
        const std::size_t percent = inside.find('%');
        const std::string_view literal = inside.substr(0, percent);
        if (literal.empty() || literal.find(':') == std::string_view::npos ||
            !AllOf(literal, IsIpv6Character)) {
            return fail("has no IPv6 address in its brackets");
        }
        if (percent != std::string_view::npos &&
            (percent + 1 == inside.size() || !AllOf(inside.substr(percent + 1), IsHostCharacter))) {
            return fail("has no interface name after the % of its IPv6 address");
        }
        port.host = std::string(inside);
        const std::string_view after = rest.substr(close + 1);
        if (!after.empty()) {
            if (after[0] != ':') {
                return fail("has text after its IPv6 address that is not \":PORT\"");
            }
            hasPort = true;
            portText = after.substr(1);
        }
    } else {
        const std::size_t colon = rest.find(':');
        if (colon != std::string_view::npos &&
            rest.find(':', colon + 1) != std::string_view::npos) {
            return fail("has an IPv6 address that is not in brackets (tcp://[ADDRESS]:PORT)");
        }
        const std::string_view host = rest.substr(0, colon);
        if (host.empty()) {
            return fail("names no host");
        }
        if (!AllOf(host, IsHostCharacter)) {
            return fail("has a host that is not a name or an address");
        }
        port.host = std::string(host);
        if (colon != std::string_view::npos) {
            hasPort = true;
            portText = rest.substr(colon + 1);
        }
    }
    if (!hasPort) {
        if (port.framing == NetworkFraming::RtuOverTcp) {
            return fail("needs a port (rtu+tcp://HOST:PORT)");
        }
        port.port = kModbusTcpPort;
        return port;
    }
    unsigned value = 0;
    const auto [end, error] =
        std::from_chars(portText.data(), portText.data() + portText.size(), value);
    if (portText.empty() || error != std::errc{} || end != portText.data() + portText.size() ||
        value < 1 || value > 65535) {
        return fail("has no TCP port from 1 to 65535 after its host");
    }
    port.port = static_cast<std::uint16_t>(value);
    return port;
}

std::string NetworkPortName(const NetworkPort& port) {
    const std::string_view prefix =
        port.framing == NetworkFraming::ModbusTcp ? kSchemes[0].prefix : kSchemes[1].prefix;
    const bool ipv6 = port.host.find(':') != std::string::npos;
    const std::string host = ipv6 ? "[" + port.host + "]" : port.host;
    return std::string(prefix) + host + ":" + std::to_string(port.port);
}
