// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "link/Fault.h"

#include <string>

namespace links {

// What differs from one system to another in opening a serial port through
// libmodbus, which reports few of the system's reasons in words of its own.

// The name the system's open call takes for a port as the user names it.
std::string systemDeviceName(const std::string& device);

// Whether a device goes by that name now.
bool deviceExists(const std::string& device);

// Throws LinkError (PortNotFound) when no device goes by that name.
void requireDevice(const std::string& device);

// Why the open of `device` just failed, from the system's error of that moment: to
// be called before anything else can overwrite it.
LinkError lastOpenError(const std::string& device);

// Why an exchange on an open port failed, when libmodbus's `error` (errno after its
// call, cleared before it) is none of its protocol's own: in our words, and
// whether the device has gone (a hung-up terminal, a pulled adapter).
struct LineFault {
    bool gone = false;
    std::string words;
};
LineFault lastLineFault(int error);

} // namespace links
