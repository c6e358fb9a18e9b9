// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "platform/ListedPortsLibrary.h"

ListedPortsLibrary::ListedPortsLibrary(std::unique_ptr<SerialLibrary> ports, PortMap map)
    : ports_(std::move(ports)), map_(std::move(map)) {}

int ListedPortsLibrary::sio_open(int port) {
    const QString device = map_.device(port);
    if (device.isEmpty() || PortMap::isNetworkName(device)) {
        return kNotListed;
    }
    return ports_->sio_open(port);
}

// An open port stays usable whatever a later map says: the list is made anew
// only while no port is open, and a port that has gone fails on its own.
int ListedPortsLibrary::sio_close(int port) {
    return ports_->sio_close(port);
}

int ListedPortsLibrary::sio_ioctl(int port, int baudCode, int mode) {
    return ports_->sio_ioctl(port, baudCode, mode);
}

int ListedPortsLibrary::sio_flowctrl(int port, int mode) {
    return ports_->sio_flowctrl(port, mode);
}

int ListedPortsLibrary::sio_DTR(int port, int value) {
    return ports_->sio_DTR(port, value);
}

int ListedPortsLibrary::sio_RTS(int port, int value) {
    return ports_->sio_RTS(port, value);
}

int ListedPortsLibrary::sio_getbaud(int port) {
    return ports_->sio_getbaud(port);
}

int ListedPortsLibrary::sio_SetWriteTimeouts(int port, int timeoutMs) {
    return ports_->sio_SetWriteTimeouts(port, timeoutMs);
}

int ListedPortsLibrary::sio_GetWriteTimeouts(int port, std::int32_t& timeoutMs) {
    return ports_->sio_GetWriteTimeouts(port, timeoutMs);
}

int ListedPortsLibrary::sio_write(int port, const std::uint8_t* buf, int len) {
    return ports_->sio_write(port, buf, len);
}

int ListedPortsLibrary::sio_read(int port, std::uint8_t* buf, int len) {
    return ports_->sio_read(port, buf, len);
}
