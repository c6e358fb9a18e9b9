// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "platform/MappedSerialLibrary.h"

#include <memory>

// The serial library of a system whose port numbers are its own (Windows: port n
// is COMn), over a library that opens any number it is given: only the numbers
// that the port map lists as serial ports open, so that the console's port list
// is the system's list and a port the system no longer lists is not tried.
class ListedPortsLibrary : public MappedSerialLibrary {
public:
    ListedPortsLibrary(std::unique_ptr<SerialLibrary> ports, PortMap map);

    const PortMap& portMap() const override { return map_; }
    void setPortMap(PortMap map) override { map_ = std::move(map); }

    // What sio_open returns for a number the map does not list.
    static constexpr int kNotListed = -1;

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
    std::unique_ptr<SerialLibrary> ports_;
    PortMap map_;
};
