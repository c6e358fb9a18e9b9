// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "link/SerialDevice.h"

#include "link/LibModbusLink.h"

#include <cerrno>
#include <modbus/modbus.h>
#include <unistd.h>

namespace links {

std::string systemDeviceName(const std::string& device) {
    return device;
}

bool deviceExists(const std::string& device) {
    return access(device.c_str(), F_OK) == 0;
}

void requireDevice(const std::string& device) {
    if (!deviceExists(device)) {
        throw openError(device, ENOENT);
    }
}

LinkError lastOpenError(const std::string& device) {
    return openError(device, errno);
}

LineFault lastLineFault(int error) {
    return {error == EIO || error == ECONNRESET || error == ENXIO || error == ENODEV,
            modbus_strerror(error)};
}

} // namespace links
