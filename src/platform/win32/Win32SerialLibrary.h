// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "platform/SerialLibrary.h"

#include <map>

// The serial library on the Win32 serial API: port n is COMn, opened by the name
// the link library gives it (its device namespace name, \\.\COMn, which every
// number takes, COM10 and above too).
// Windows opens a port for one program at a time, so no lock file is needed.
class Win32SerialLibrary : public SerialLibrary {
public:
    static constexpr int kBadPort = -1;
    static constexpr int kOpenFailed = -2;
    static constexpr int kNotOpen = -3;
    static constexpr int kBadParameter = -4;
    static constexpr int kSetFailed = -5;
    static constexpr int kWriteTimedOut = -6;

    Win32SerialLibrary() = default;
    ~Win32SerialLibrary() override;
    Win32SerialLibrary(const Win32SerialLibrary&) = delete;
    Win32SerialLibrary& operator=(const Win32SerialLibrary&) = delete;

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
    struct OpenPort {
        void* handle = nullptr;
        int writeTimeoutMs = 0;
    };
    OpenPort* find(int port);
    // Reads take what has arrived and return at once; writes wait their time-out.
    bool applyTimeouts(const OpenPort& open);

    std::map<int, OpenPort> ports_;
};
