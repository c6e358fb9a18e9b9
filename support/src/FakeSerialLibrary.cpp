// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "support/FakeSerialLibrary.h"

#include "platform/SerialCodes.h"

#include <algorithm>

int FakeSerialLibrary::sio_open(int port) {
    calls_.push_back({"sio_open", port, {}});
    if (openable.count(port) == 0 || open_.count(port) != 0) {
        return -1;
    }
    open_[port] = PortState{};
    return 0;
}

int FakeSerialLibrary::sio_close(int port) {
    calls_.push_back({"sio_close", port, {}});
    return open_.erase(port) != 0 ? 0 : -1;
}

int FakeSerialLibrary::settingsCall(const char* name, int port, std::vector<int> args) {
    calls_.push_back({name, port, std::move(args)});
    if (open_.count(port) == 0 || failing.count(name) != 0) {
        return -1;
    }
    return 0;
}

int FakeSerialLibrary::sio_ioctl(int port, int baudCode, int mode) {
    const int result = settingsCall("sio_ioctl", port, {baudCode, mode});
    if (result == 0) {
        open_[port].baudCode = baudCode;
        open_[port].mode = mode;
    }
    return result;
}

int FakeSerialLibrary::sio_flowctrl(int port, int mode) {
    return settingsCall("sio_flowctrl", port, {mode});
}

int FakeSerialLibrary::sio_DTR(int port, int value) {
    return settingsCall("sio_DTR", port, {value});
}

int FakeSerialLibrary::sio_RTS(int port, int value) {
    return settingsCall("sio_RTS", port, {value});
}

int FakeSerialLibrary::sio_getbaud(int port) {
    calls_.push_back({"sio_getbaud", port, {}});
    if (reportedBaud) {
        return *reportedBaud;
    }
    return open_.count(port) != 0 ? baudRate(port) : -1;
}

int FakeSerialLibrary::sio_SetWriteTimeouts(int port, int timeoutMs) {
    calls_.push_back({"sio_SetWriteTimeouts", port, {timeoutMs}});
    if (open_.count(port) == 0) {
        return -1;
    }
    open_[port].writeTimeout = timeoutMs;
    return 0;
}

int FakeSerialLibrary::sio_GetWriteTimeouts(int port, std::int32_t& timeoutMs) {
    calls_.push_back({"sio_GetWriteTimeouts", port, {}});
    if (open_.count(port) == 0) {
        return -1;
    }
    timeoutMs = open_[port].writeTimeout;
    return 0;
}

int FakeSerialLibrary::sio_write(int port, const std::uint8_t* buf, int len) {
    calls_.push_back({"sio_write", port, {len}});
    if (open_.count(port) == 0) {
        return -1;
    }
    ByteArray frame(buf, buf + len);
    written_.emplace_back(port, frame);
    timeoutsAtWrite_.push_back(open_[port].writeTimeout);
    if (responder) {
        if (auto reply = responder(port, baudRate(port), frame)) {
            deliver(port, *reply);
        }
    }
    return len;
}

int FakeSerialLibrary::sio_read(int port, std::uint8_t* buf, int len) {
    auto it = pending_.find(port);
    if (it == pending_.end() || it->second.empty() || len <= 0) {
        return 0;
    }
    const int n = std::min<int>(len, static_cast<int>(it->second.size()));
    std::copy_n(it->second.begin(), n, buf);
    it->second.erase(it->second.begin(), it->second.begin() + n);
    return n;
}

void FakeSerialLibrary::unplug(int port) {
    openable.erase(port);
    open_.erase(port);
}

void FakeSerialLibrary::deliver(int port, const ByteArray& bytes) {
    auto& queue = pending_[port];
    queue.insert(queue.end(), bytes.begin(), bytes.end());
}

int FakeSerialLibrary::baudRate(int port) const {
    auto it = open_.find(port);
    if (it == open_.end()) {
        return -1;
    }
    const auto code = static_cast<std::size_t>(it->second.baudCode);
    return code < serialcodes::kBaudRates.size() ? serialcodes::kBaudRates[code] : -1;
}

int FakeSerialLibrary::lineMode(int port) const {
    auto it = open_.find(port);
    return it == open_.end() ? -1 : it->second.mode;
}

int FakeSerialLibrary::writeTimeout(int port) const {
    auto it = open_.find(port);
    return it == open_.end() ? -1 : it->second.writeTimeout;
}

std::vector<FakeSerialLibrary::Call> FakeSerialLibrary::callsNamed(const std::string& name) const {
    std::vector<Call> out;
    std::copy_if(calls_.begin(), calls_.end(), std::back_inserter(out),
                 [&](const Call& c) { return c.name == name; });
    return out;
}
