// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <map>
#include <string>

namespace links {

// Where udev names each USB serial adapter by its maker, model and serial number:
// names that stay the same when the adapter is plugged in again elsewhere.
inline constexpr const char* kSerialByIdFolder = "/dev/serial/by-id";

// The device behind any symbolic links ("/dev/serial/by-id/usb-..." ->
// "/dev/ttyUSB0"), or the name as given when it cannot be resolved.
std::string realDevice(const std::string& device);

// The links in `folder`, each by the real device it leads to; the first by name
// where two lead to one device. Empty when the folder is not there.
std::map<std::string, std::string> lastingNames(const std::string& folder);

} // namespace links
