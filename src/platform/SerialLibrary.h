// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <cstdint>

// The serial library as the serial port object sees it: ports by number, line
// settings as the library's codes (see Global.h), 0 for success, negative for failure.
class SerialLibrary {
public:
    virtual ~SerialLibrary() = default;

    virtual int sio_open(int port) = 0;
    virtual int sio_close(int port) = 0;
    // mode: data-bits, stop-bits and parity codes OR-ed together.
    virtual int sio_ioctl(int port, int baudCode, int mode) = 0;
    // mode: 3 = hardware flow control, 12 = software flow control, 0 = none.
    virtual int sio_flowctrl(int port, int mode) = 0;
    virtual int sio_DTR(int port, int value) = 0;
    virtual int sio_RTS(int port, int value) = 0;
    // The line's rate in bits per second, or a negative number for a port not open.
    virtual int sio_getbaud(int port) = 0;
    virtual int sio_SetWriteTimeouts(int port, int timeoutMs) = 0;
    virtual int sio_GetWriteTimeouts(int port, std::int32_t& timeoutMs) = 0;
    virtual int sio_write(int port, const std::uint8_t* buf, int len) = 0;
    // Takes only what has already arrived, never blocks; <= 0 means nothing.
    virtual int sio_read(int port, std::uint8_t* buf, int len) = 0;
};
