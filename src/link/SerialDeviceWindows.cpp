// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "link/SerialDevice.h"

#include "link/PortChoice.h"
#include "link/WindowsError.h"

#include <modbus/modbus.h>
#include <string_view>
#include <windows.h>

namespace links {

std::string systemDeviceName(const std::string& device) {
    // Plain "COM10" and above name no device; the device namespace form works for
    // every number, so every COM name gets it.
    return comNumber(device) > 0 ? "\\\\.\\" + device : device;
}

bool deviceExists(const std::string& device) {
    // The system's table of device names, which holds every COM port there is.
    constexpr std::string_view kDeviceNamespace = "\\\\.\\";
    const std::string name =
        device.starts_with(kDeviceNamespace) ? device.substr(kDeviceNamespace.size()) : device;
    char target[1024];
    return QueryDosDeviceA(name.c_str(), target, sizeof target) != 0;
}

void requireDevice(const std::string&) {
    // Opening tells: a Windows port cannot be looked at without opening it.
}

LinkError lastOpenError(const std::string& device) {
    const DWORD error = GetLastError();
    switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
        return {Fault::PortNotFound, "port " + device + " not found"};
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
        // Windows opens a serial port for one program at a time.
        return {Fault::PortBusy, "port " + device + " is busy: another program has it open"};
    case ERROR_INVALID_PARAMETER:
    case ERROR_NOT_SUPPORTED:
    case ERROR_INVALID_FUNCTION:
        return {Fault::Refused,
                device + " is not a serial port, or does not take these line settings"};
    default:
        return {Fault::Refused, "cannot open " + device + ": " + windowsErrorText(error)};
    }
}

LineFault lastLineFault(int error) {
    if (error != 0) {
        return {false, modbus_strerror(error)};
    }
    // libmodbus leaves errno alone when a Windows call fails: the reason is the
    // system's.
    const DWORD system = GetLastError();
    const bool gone = system == ERROR_DEVICE_NOT_CONNECTED || system == ERROR_GEN_FAILURE ||
                      system == ERROR_BAD_COMMAND || system == ERROR_OPERATION_ABORTED ||
                      system == ERROR_ACCESS_DENIED || system == ERROR_FILE_NOT_FOUND ||
                      system == ERROR_INVALID_HANDLE || system == ERROR_NOT_READY;
    return {gone, windowsErrorText(system)};
}

} // namespace links
