// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "support/FakeGateway.h"

#include "modbus/FrameCodec.h"
#include "modbus/Mbap.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr int kPollMs = 20;

std::uint16_t word(const ByteArray& bytes, std::size_t at) {
    return static_cast<std::uint16_t>(bytes[at] << 8 | bytes[at + 1]);
}

void pushWord(ByteArray& out, std::uint16_t value) {
    out.push_back(static_cast<std::uint8_t>(value >> 8));
    out.push_back(static_cast<std::uint8_t>(value & 0xFF));
}

// An RTU request's length from its first bytes: 8, or 9 + n for a multiple write.
std::size_t rtuRequestLength(const ByteArray& stream) {
    if (stream.size() < 7) {
        return 0;
    }
    return stream[1] == 0x10 ? 9 + std::size_t{stream[6]} : 8;
}

int loopbackListener(std::uint16_t& port, int backlog = 8) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
        listen(fd, backlog) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
        throw std::runtime_error("no loopback listener");
    }
    port = ntohs(address.sin_port);
    return fd;
}

void sendAll(int fd, const ByteArray& bytes) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        const ssize_t rc = send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (rc <= 0) {
            return;
        }
        sent += static_cast<std::size_t>(rc);
    }
}

} // namespace

FakeGateway::FakeGateway(Framing framing, Faults faults)
    : framing_(framing), faults_(std::move(faults)) {
    listener_ = loopbackListener(port_);
    thread_ = std::thread([this] { serve(); });
}

FakeGateway::~FakeGateway() {
    stop_ = true;
    thread_.join();
    close(listener_);
}

std::string FakeGateway::name() const {
    return std::string(framing_ == Framing::ModbusTcp ? "tcp://" : "rtu+tcp://") +
           "127.0.0.1:" + std::to_string(port_);
}

void FakeGateway::setRegister(std::uint16_t address, std::uint16_t value) {
    std::lock_guard lock(mutex_);
    registers_[address] = value;
}

std::uint16_t FakeGateway::reg(std::uint16_t address) const {
    std::lock_guard lock(mutex_);
    const auto it = registers_.find(address);
    return it == registers_.end() ? 0 : it->second;
}

std::vector<ByteArray> FakeGateway::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

void FakeGateway::serve() {
    while (!stop_) {
        pollfd ready{listener_, POLLIN, 0};
        if (poll(&ready, 1, kPollMs) != 1) {
            continue;
        }
        const int fd = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            continue;
        }
        ++connections_;
        converse(fd);
        close(fd);
    }
}

void FakeGateway::converse(int fd) {
    const bool tcp = framing_ == Framing::ModbusTcp;
    ByteArray stream;
    while (!stop_) {
        pollfd ready{fd, POLLIN, 0};
        if (poll(&ready, 1, kPollMs) != 1) {
            continue;
        }
        std::uint8_t chunk[512];
        const ssize_t got = recv(fd, chunk, sizeof chunk, 0);
        if (got <= 0) {
            return;
        }
        stream.insert(stream.end(), chunk, chunk + got);
        while (true) {
            const std::size_t length =
                tcp ? (CutMbap(stream).kind == MbapCut::Kind::Complete ? CutMbap(stream).bytes : 0)
                    : rtuRequestLength(stream);
            if (length == 0 || stream.size() < length) {
                break;
            }
            const ByteArray request(stream.begin(), stream.begin() + static_cast<long>(length));
            stream.erase(stream.begin(), stream.begin() + static_cast<long>(length));
            int number = 0;
            {
                std::lock_guard lock(mutex_);
                requests_.push_back(request);
                number = static_cast<int>(requests_.size());
            }
            if (faults_.silent) {
                continue;
            }
            const ByteArray body =
                tcp ? ByteArray(request.begin() + kMbapHeaderBytes - 1, request.end())
                    : ByteArray(request.begin(), request.end() - 2);
            ByteArray reply =
                AppendCrc(faults_.noTarget
                              ? ByteArray{body[0], static_cast<std::uint8_t>(body[1] | 0x80), 0x0B}
                              : answer(body));
            if (faults_.badCrc(number)) {
                reply.back() ^= 0xFF;
            }
            const std::uint16_t transaction = tcp ? MbapTransaction(request) : 0;
            if (tcp) {
                reply = RtuToMbap(reply, transaction).value();
            }
            if (tcp && faults_.strayTransaction) {
                sendAll(fd, RtuToMbap(AppendCrc(answer(body)),
                                      static_cast<std::uint16_t>(transaction + 100))
                                .value());
            }
            if (faults_.endless == Faults::Endless::Frames ||
                faults_.endless == Faults::Endless::Drip) {
                ByteArray other = body;
                other[0] = static_cast<std::uint8_t>(other[0] + 1);
                const ByteArray frame =
                    tcp ? RtuToMbap(AppendCrc(answer(body)),
                                    static_cast<std::uint16_t>(transaction + 100))
                              .value()
                        : AppendCrc(answer(other));
                ByteArray frames;
                for (int i = 0; i < 64; ++i) {
                    frames.insert(frames.end(), frame.begin(), frame.end());
                }
                sendEndless(fd, frames, faults_.endless == Faults::Endless::Drip);
                return;
            }
            if (faults_.halfFrameOnce && connections_ == 1) {
                sendAll(fd, ByteArray(reply.begin(),
                                      reply.begin() + static_cast<long>(reply.size() / 2)));
                return;
            }
            if (const auto it = faults_.trailing.find(number); it != faults_.trailing.end()) {
                reply.insert(reply.end(), it->second.begin(), it->second.end());
            }
            sendAll(fd, reply);
            if (faults_.endless == Faults::Endless::Flood) {
                sendEndless(fd, ByteArray(64 * 1024, 0x55), false);
                return;
            }
            if (faults_.closeAfterReply) {
                return;
            }
        }
    }
}

void FakeGateway::sendEndless(int fd, const ByteArray& pattern, bool drip) {
    std::size_t at = 0;
    while (!stop_) {
        // What the client still sends is read and dropped, so that it is never held
        // up on a full window; its close ends the stream.
        std::uint8_t sink[512];
        const ssize_t got = recv(fd, sink, sizeof sink, MSG_DONTWAIT);
        if (got == 0 || (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK)) {
            return;
        }
        pollfd ready{fd, POLLOUT, 0};
        if (poll(&ready, 1, kPollMs) != 1) {
            continue;
        }
        const std::size_t count = drip ? 1 : pattern.size() - at;
        const ssize_t sent = send(fd, pattern.data() + at, count, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
            return;
        }
        at = (at + static_cast<std::size_t>(std::max<ssize_t>(sent, 0))) % pattern.size();
        if (drip) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
}

ByteArray FakeGateway::answer(const ByteArray& body) {
    std::lock_guard lock(mutex_);
    ByteArray out{body[0], body[1]};
    const std::uint16_t first = word(body, 2);
    switch (body[1]) {
    case 0x03: {
        const std::uint16_t count = word(body, 4);
        out.push_back(static_cast<std::uint8_t>(2 * count));
        for (std::uint16_t i = 0; i < count; ++i) {
            pushWord(out, registers_[static_cast<std::uint16_t>(first + i)]);
        }
        return out;
    }
    case 0x06:
        registers_[first] = word(body, 4);
        return body;
    case 0x10: {
        const std::uint16_t count = word(body, 4);
        for (std::uint16_t i = 0; i < count; ++i) {
            registers_[static_cast<std::uint16_t>(first + i)] = word(body, 7 + 2 * i);
        }
        pushWord(out, first);
        pushWord(out, count);
        return out;
    }
    default:
        return {body[0], static_cast<std::uint8_t>(body[1] | 0x80), 0x01};
    }
}

std::uint16_t RefusingPort() {
    std::uint16_t port = 0;
    // Bound and closed: the port is free, and nothing listens on it.
    close(loopbackListener(port));
    return port;
}

DeafListener::DeafListener() {
    listener_ = loopbackListener(port_, 0);
    // One connection fills a queue of none; Linux then drops the next one's SYN.
    queued_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port_);
    if (connect(queued_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        throw std::runtime_error("the deaf listener's queue did not fill");
    }
}

DeafListener::~DeafListener() {
    close(queued_);
    close(listener_);
}
