// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "link/DeviceNames.h"

namespace links {

// Windows names a port COMn and nothing else; there are no links to follow.

std::string realDevice(const std::string& device) {
    return device;
}

std::map<std::string, std::string> lastingNames(const std::string&) {
    return {};
}

} // namespace links
