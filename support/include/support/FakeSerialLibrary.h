// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "modbus/ByteArray.h"
#include "platform/SerialLibrary.h"

#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

// A serial library that records every call and answers from a script: which
// port numbers open, which settings step fails, what bytes the line delivers.
// An optional responder plays a module: it sees each written frame and may
// queue a reply, which the next sio_read hands out.
class FakeSerialLibrary : public SerialLibrary {
public:
    struct Call {
        std::string name;
        int port = 0;
        std::vector<int> args;
    };
    using Responder =
        std::function<std::optional<ByteArray>(int port, int baudRate, const ByteArray& frame)>;

    // Ports that sio_open accepts; none by default.
    std::set<int> openable;
    // Names of settings calls ("sio_ioctl", "sio_DTR", ...) that return -1.
    std::set<std::string> failing;
    // What sio_getbaud reports instead of the programmed rate, when set.
    std::optional<int> reportedBaud;
    Responder responder;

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

    // Bytes that the line delivers to a port, read by later sio_read calls
    // whether or not the port is open (as a driver buffer would hold them).
    void deliver(int port, const ByteArray& bytes);
    // The device behind a port goes away: an open port stops taking writes
    // (as a descriptor whose device vanished) and the number no longer opens.
    void unplug(int port);
    bool isOpen(int port) const { return open_.count(port) != 0; }
    int baudRate(int port) const;
    int lineMode(int port) const;
    int writeTimeout(int port) const;

    const std::vector<Call>& calls() const { return calls_; }
    std::vector<Call> callsNamed(const std::string& name) const;
    void clearCalls() { calls_.clear(); }
    // Every frame written, in order, with the port it went to.
    const std::vector<std::pair<int, ByteArray>>& written() const { return written_; }
    void clearWritten() { written_.clear(); }
    // Write time-outs in force during each sio_write.
    const std::vector<int>& timeoutsAtWrite() const { return timeoutsAtWrite_; }

private:
    struct PortState {
        int baudCode = 12;
        int mode = 3;
        int writeTimeout = 0;
    };
    int settingsCall(const char* name, int port, std::vector<int> args);

    std::vector<Call> calls_;
    std::map<int, PortState> open_;
    std::map<int, std::deque<std::uint8_t>> pending_;
    std::vector<std::pair<int, ByteArray>> written_;
    std::vector<int> timeoutsAtWrite_;
};
