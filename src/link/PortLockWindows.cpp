// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "link/PortLock.h"

#include <utility>

namespace links {

// Windows opens a serial port for one program at a time, and says so to the
// second: a lock file would add nothing.

PortLock::File::File(std::string path, const std::string&, const std::string&)
    : path_(std::move(path)) {}

PortLock::File::~File() = default;

PortLock::PortLock(const std::string& device, const std::string& wayIn)
    : real_(portLockPath(device), device, wayIn) {}

std::optional<PortHolder> portHolder(const std::string&) {
    return std::nullopt;
}

std::string portLockPath(const std::string&) {
    return {};
}

} // namespace links
