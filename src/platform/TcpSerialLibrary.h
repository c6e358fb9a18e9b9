// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "link/PortLock.h"
#include "link/TcpClient.h"
#include "modbus/ByteArray.h"
#include "modbus/NetworkPort.h"
#include "platform/PortMap.h"
#include "platform/SerialLibrary.h"

#include <QString>

#include <map>
#include <memory>
#include <optional>

// The serial library for port numbers that the port map names as network ports
// ("tcp://HOST[:PORT]", "rtu+tcp://HOST:PORT"): a thin adapter over the link's one
// TCP client (link/TcpClient.h), which every tool shares, keeping what the console's
// serial port object expects: reads that never block. The caller keeps speaking RTU:
// for Modbus TCP each frame written goes out as an ADU of a new transaction, and a
// reply comes back as an RTU frame with its CRC made here (TCP has checked the
// bytes) or not at all when its transaction is another's. The line settings only
// set the pace: sio_getbaud gives back the rate last set, so that reply timers
// follow the gateway's serial side. An open port is locked by its name as tmctl and
// the service lock it, so that no two of them are masters on one gateway's line.
class TcpSerialLibrary : public SerialLibrary {
public:
    explicit TcpSerialLibrary(PortMap map, links::Resolver resolver = links::sockets::resolve);
    ~TcpSerialLibrary() override;

    void setPortMap(PortMap map) { map_ = std::move(map); }

    // An open, or a write's reconnect, waits at most the link's patience
    // (links::kConnectPatience) for the gateway, as the window waits for a serial
    // open; a refusal or an unknown name fails at once.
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

    // Why the last open or reconnect failed, in the link's words.
    const QString& lastError() const { return lastError_; }

    static constexpr int kBadPort = -1;
    static constexpr int kConnectFailed = -2;
    static constexpr int kNotOpen = -3;
    static constexpr int kBadParameter = -4;
    static constexpr int kWriteFailed = -5;
    static constexpr int kWriteTimedOut = -6;

private:
    struct Link {
        Link(const NetworkPort& address, const links::Resolver& resolver);
        NetworkPort address;
        links::PortLock lock;
        links::TcpClient client;
        int baud = 9600;
        int writeTimeoutMs = 500;
        std::uint16_t transaction = 0;
        // The transaction whose reply is awaited; none before the first write.
        std::optional<std::uint16_t> awaited;
        ByteArray stream; // Modbus TCP bytes not yet a whole ADU
        ByteArray inbox;  // RTU bytes for sio_read
    };

    Link* find(int port);
    bool connect(Link& link);
    // Moves what has arrived into the link's buffers, noticing a close.
    void take(Link& link);
    void cut(Link& link);

    PortMap map_;
    links::Resolver resolver_;
    std::map<int, std::unique_ptr<Link>> links_;
    QString lastError_;
};
