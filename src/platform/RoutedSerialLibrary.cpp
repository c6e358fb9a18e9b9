// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "platform/RoutedSerialLibrary.h"

RoutedSerialLibrary::RoutedSerialLibrary(PortMap map)
    : serial_(MakeSystemSerialLibrary(map)), network_(std::move(map)) {}

void RoutedSerialLibrary::setPortMap(PortMap map) {
    network_.setPortMap(map);
    serial_->setPortMap(std::move(map));
}

SerialLibrary& RoutedSerialLibrary::route(int port) {
    if (const auto it = open_.find(port); it != open_.end()) {
        return *it->second;
    }
    if (portMap().isNetwork(port)) {
        return network_;
    }
    return *serial_;
}

int RoutedSerialLibrary::sio_open(int port) {
    SerialLibrary& library = route(port);
    const int result = library.sio_open(port);
    if (result == 0) {
        open_[port] = &library;
    }
    return result;
}

int RoutedSerialLibrary::sio_close(int port) {
    const int result = route(port).sio_close(port);
    open_.erase(port);
    return result;
}

int RoutedSerialLibrary::sio_ioctl(int port, int baudCode, int mode) {
    return route(port).sio_ioctl(port, baudCode, mode);
}

int RoutedSerialLibrary::sio_flowctrl(int port, int mode) {
    return route(port).sio_flowctrl(port, mode);
}

int RoutedSerialLibrary::sio_DTR(int port, int value) {
    return route(port).sio_DTR(port, value);
}

int RoutedSerialLibrary::sio_RTS(int port, int value) {
    return route(port).sio_RTS(port, value);
}

int RoutedSerialLibrary::sio_getbaud(int port) {
    return route(port).sio_getbaud(port);
}

int RoutedSerialLibrary::sio_SetWriteTimeouts(int port, int timeoutMs) {
    return route(port).sio_SetWriteTimeouts(port, timeoutMs);
}

int RoutedSerialLibrary::sio_GetWriteTimeouts(int port, std::int32_t& timeoutMs) {
    return route(port).sio_GetWriteTimeouts(port, timeoutMs);
}

int RoutedSerialLibrary::sio_write(int port, const std::uint8_t* buf, int len) {
    return route(port).sio_write(port, buf, len);
}

int RoutedSerialLibrary::sio_read(int port, std::uint8_t* buf, int len) {
    return route(port).sio_read(port, buf, len);
}
