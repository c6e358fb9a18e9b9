// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "link/PortChoice.h"

#include "link/Fault.h"

#include <cctype>

namespace links {

namespace {

std::string listed(const std::vector<PortInfo>& ports) {
    std::string out;
    for (const PortInfo& port : ports) {
        out += (out.empty() ? "" : ", ") +
               (port.number > 0 ? comName(port.number) + " " + port.device : port.device);
    }
    return out.empty() ? std::string("none") : out;
}

} // namespace

int comNumber(const std::string& name) {
    if (name.size() < 4 || std::toupper(static_cast<unsigned char>(name[0])) != 'C' ||
        std::toupper(static_cast<unsigned char>(name[1])) != 'O' ||
        std::toupper(static_cast<unsigned char>(name[2])) != 'M' || name.size() > 7) {
        return 0;
    }
    int number = 0;
    for (std::size_t i = 3; i < name.size(); ++i) {
        if (!std::isdigit(static_cast<unsigned char>(name[i]))) {
            return 0;
        }
        number = number * 10 + (name[i] - '0');
    }
    return number;
}

std::string comName(int number) {
    return number > 0 ? "COM" + std::to_string(number) : "";
}

std::string choosePort(const std::optional<std::string>& port,
                       const std::function<std::vector<PortInfo>()>& listPorts) {
    if (port && comNumber(*port) == 0) {
        return *port;
    }
    const std::vector<PortInfo> ports = listPorts();
    if (port) {
        const int number = comNumber(*port);
        for (const PortInfo& info : ports) {
            if (info.number == number) {
                return info.device;
            }
        }
        throw LinkError(Fault::PortNotFound,
                        "port " + *port + " not found (ports: " + listed(ports) + ")");
    }
    if (ports.empty()) {
        throw LinkError(Fault::PortNotFound, "no serial port found; name one with --port");
    }
    if (ports.size() > 1) {
        throw LinkError(Fault::Invalid,
                        "several serial ports; choose one with --port: " + listed(ports));
    }
    return ports.front().device;
}

} // namespace links
