#pragma once

#include "modbus/ByteArray.h"
#include "modbus/NetworkPort.h"

#include <chrono>
#include <span>
#include <string>

namespace cli {

// A connected TCP stream to a gateway, without blocking calls: each wait has its
// deadline. Not copyable; closed when it goes.
class TcpSocket {
public:
    using TimePoint = std::chrono::steady_clock::time_point;

    // Resolves and connects, trying each address of the host in turn for at most
    // `patience` in all; throws Failure (Port) naming `name` and the reason: host
    // unknown, refused, unreachable, no answer in time.
    TcpSocket(const NetworkPort& port, const std::string& name, std::chrono::milliseconds patience);
    ~TcpSocket();
    TcpSocket(const TcpSocket&) = delete;
    TcpSocket& operator=(const TcpSocket&) = delete;

    int fd() const { return fd_; }

    // False when the peer has closed or reset the connection; other faults, and a
    // peer that takes nothing until the deadline, throw Failure (Port).
    bool send(std::span<const std::uint8_t> bytes, TimePoint deadline);

    enum class Received { Data, Closed, TimedOut };
    // Appends what arrives, as soon as anything does, or says why nothing did.
    Received receive(ByteArray& into, TimePoint deadline);

private:
    std::string name_;
    int fd_ = -1;
};

} // namespace cli
