// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "platform/MappedSerialLibrary.h"
#include "platform/PortMap.h"
#include "platform/SerialLibrary.h"
#include "platform/TcpSerialLibrary.h"

#include <map>
#include <memory>

// The serial library the console runs on: each port number goes to the serial ports
// or to the network by what the port map names behind it ("COM5=rtu+tcp://...").
// An open port stays with the library that opened it, whatever the map says later.
class RoutedSerialLibrary : public SerialLibrary {
public:
    explicit RoutedSerialLibrary(PortMap map);

    const PortMap& portMap() const { return serial_->portMap(); }
    void setPortMap(PortMap map);

    int sio_open(int port) override;
    int sio_close(int port) override;
    int sio_ioctl(int port, int baudCode, int mode) override;
    int sio_flowctrl(int port, int mode) override;
    int sio_DTR(int port, int value) override;
    int sio_RTS(int port, int value) override;
    int sio_getbaud(int port) override;
    int sio_SetWriteTimeouts(int port, int timeoutMs) override;
    int sio_GetWriteTimeouts(int port, std::int32_t& timeoutMs) override;
    int sio_write(int port, const std::uint8_t* buf, int len) override;
    int sio_read(int port, std::uint8_t* buf, int len) override;

private:
    SerialLibrary& route(int port);

    std::unique_ptr<MappedSerialLibrary> serial_;
    TcpSerialLibrary network_;
    std::map<int, SerialLibrary*> open_;
};
