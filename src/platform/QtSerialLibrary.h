// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "platform/MappedSerialLibrary.h"
#include "platform/PortMap.h"

#include <QObject>

#include <map>
#include <memory>

class QSerialPort;

// The serial library on QSerialPort: one QSerialPort per open port number, the
// device behind each number taken from the port map.
class QtSerialLibrary : public QObject, public MappedSerialLibrary {
    Q_OBJECT
public:
    explicit QtSerialLibrary(PortMap map, QObject* parent = nullptr);
    ~QtSerialLibrary() override;

    const PortMap& portMap() const override { return map_; }
    void setPortMap(PortMap map) override { map_ = std::move(map); }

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

    // Failure results, after the library's own.
    static constexpr int kBadPort = -1;
    static constexpr int kOpenFailed = -2;
    static constexpr int kNotOpen = -3;
    static constexpr int kBadParameter = -4;
    static constexpr int kSetFailed = -5;
    static constexpr int kWriteTimedOut = -6;

private:
    struct OpenPort {
        std::unique_ptr<QSerialPort> serial;
        bool pseudoTerminal = false;
        int writeTimeoutMs = 0;
    };
    OpenPort* find(int port);

    PortMap map_;
    std::map<int, OpenPort> ports_;
};
