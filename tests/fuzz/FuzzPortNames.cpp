// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

// Port names as --port and a line's `port` give them: a network gateway's URL, a
// COMn of the port map, a device path. Any bytes give a name taken, or a refusal
// that says why, never a crash; a gateway's name written back reads as the same
// gateway, a COMn written back is the same number, and the port's lock file lies
// in a lock folder.
#include "link/Fault.h"
#include "link/Line.h"
#include "link/PortChoice.h"
#include "link/PortLock.h"
#include "modbus/NetworkPort.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <variant>

namespace {

void check(bool holds) {
    if (!holds) {
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string name(reinterpret_cast<const char*>(data), size);

    const auto parsed = ParseNetworkPort(name);
    check(std::holds_alternative<std::monostate>(parsed) == !IsNetworkPortName(name));
    if (const auto* port = std::get_if<NetworkPort>(&parsed)) {
        check(!port->host.empty() && port->port != 0);
        const auto again = ParseNetworkPort(NetworkPortName(*port));
        const auto* same = std::get_if<NetworkPort>(&again);
        check(same != nullptr && *same == *port);
    } else if (const auto* error = std::get_if<PortNameError>(&parsed)) {
        check(!error->message.empty());
    }

    if (const int number = links::comNumber(name); number > 0) {
        check(links::comNumber(links::comName(number)) == number);
    }
    if (const auto parity = links::parityFromName(name)) {
        check(links::parityFromName(links::parityName(*parity)) == parity);
    }

    // A lock file stays in its lock folder, whatever the name holds: "../x" is ".._x".
    const std::string lock = links::portLockPath(name);
    const std::size_t file = lock.find("/LCK..");
    check(file != std::string::npos && lock.find('/', file + 1) == std::string::npos);

    // COM1 and COM3 mapped, as a console's port map gives them.
    const auto listPorts = [] {
        return std::vector<links::PortInfo>{{1, "/dev/ttyUSB0", "FT232R"},
                                            {3, "/dev/ttyS0", "16550A"}};
    };
    try {
        const std::string device = links::choosePort(name, listPorts);
        check(!device.empty() || name.empty());
    } catch (const links::LinkError& error) {
        check(error.fault() == links::Fault::PortNotFound && links::comNumber(name) > 0);
    }
    return 0;
}
