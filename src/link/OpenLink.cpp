// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "link/OpenLink.h"

#include "link/Fault.h"
#include "link/LibModbusLink.h"
#include "link/NetworkLink.h"
#include "modbus/NetworkPort.h"

namespace links {

std::unique_ptr<ModbusLink> openLink(const std::string& port, const Line& line,
                                     std::chrono::milliseconds timeout, const Flag* stop,
                                     const std::string& wayIn) {
    const auto parsed = ParseNetworkPort(port);
    if (const auto* error = std::get_if<PortNameError>(&parsed)) {
        throw LinkError(Fault::Invalid, error->message);
    }
    if (const auto* network = std::get_if<NetworkPort>(&parsed)) {
        return std::make_unique<NetworkLink>(*network, line, timeout, stop);
    }
    return std::make_unique<LibModbusLink>(port, line, timeout, stop, wayIn);
}

std::unique_ptr<ModbusLink> openShareLink(const std::string& wayIn, const Line& line,
                                          std::chrono::milliseconds timeout, const Flag* stop) {
    const auto parsed = ParseNetworkPort(wayIn);
    const auto* network = std::get_if<NetworkPort>(&parsed);
    if (network == nullptr) {
        const auto* error = std::get_if<PortNameError>(&parsed);
        throw LinkError(Fault::Invalid,
                        "the share " + wayIn + " in the port's lock is no network port" +
                            (error != nullptr ? ": " + error->message : std::string()));
    }
    return std::make_unique<NetworkLink>(*network, line, timeout, stop, kConnectPatience,
                                         sockets::systemSockets(), GatewayLock::None);
}

} // namespace links
