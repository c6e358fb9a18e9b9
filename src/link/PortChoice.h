// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace links {

struct PortInfo {
    int number = 0; // COMn; 0 for a device that the port map does not number
    std::string device;
    std::string description;
};

// "COM3" -> 3; anything else -> 0.
int comNumber(const std::string& name);
// "COM3", or an empty text for 0.
std::string comName(int number);

// The device for --port: a path as given, COMn through the port map, or, with no
// --port, the only port there is. Throws LinkError: PortNotFound when COMn names nothing or
// there is no port at all, Invalid when several ports leave the choice open.
std::string choosePort(const std::optional<std::string>& port,
                       const std::function<std::vector<PortInfo>()>& listPorts);

} // namespace links
