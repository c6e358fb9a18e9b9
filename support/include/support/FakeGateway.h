// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "modbus/ByteArray.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// A network gateway on loopback (an ephemeral port) for the tests of the links
// behind one: it takes connections one after another, as a gateway does, cuts the
// requests on each by their framing (Modbus TCP or RTU over TCP), and answers from
// registers it holds, as a module would, unless a fault is asked for.
struct GatewayFaults {
    bool silent = false;           // reads requests, answers none
    bool closeAfterReply = false;  // closes the connection after each answer
    bool halfFrameOnce = false;    // on the first connection: half the answer, then close
    bool strayTransaction = false; // before each answer, one to another transaction
    bool noTarget = false;         // answers exception 11: the module behind did not answer
    // Bytes sent in the same write after the answer to request k (from 1).
    std::map<int, ByteArray> trailing;
    // A hostile gateway, that sends without end once a request comes, until the
    // client hangs up: garbage after its answer as fast as the socket takes it
    // (Flood), or frames of another transaction (over RTU: of another station) in
    // place of its answer, as fast (Frames) or a byte every millisecond (Drip).
    enum class Endless { None, Flood, Frames, Drip };
    Endless endless = Endless::None;
    std::function<bool(int request)> badCrc = [](int) { return false; };
};

class FakeGateway {
public:
    enum class Framing { ModbusTcp, RtuOverTcp };
    using Faults = GatewayFaults;

    explicit FakeGateway(Framing framing, Faults faults = {});
    ~FakeGateway();
    FakeGateway(const FakeGateway&) = delete;
    FakeGateway& operator=(const FakeGateway&) = delete;

    // "tcp://127.0.0.1:PORT" or "rtu+tcp://127.0.0.1:PORT".
    std::string name() const;
    std::uint16_t port() const { return port_; }

    void setRegister(std::uint16_t address, std::uint16_t value);
    std::uint16_t reg(std::uint16_t address) const;
    // Each request as it came on the stream, whole.
    std::vector<ByteArray> requests() const;
    int connections() const { return connections_; }

private:
    void serve();
    void converse(int fd);
    void sendEndless(int fd, const ByteArray& pattern, bool drip);
    ByteArray answer(const ByteArray& body);

    Framing framing_;
    Faults faults_;
    int listener_ = -1;
    std::uint16_t port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<int> connections_{0};
    mutable std::mutex mutex_;
    std::map<std::uint16_t, std::uint16_t> registers_;
    std::vector<ByteArray> requests_;
    std::thread thread_;
};

// A port on loopback that nothing listens on: connecting to it is refused.
std::uint16_t RefusingPort();

// A listener on loopback whose queue is full and that accepts nobody, as a host
// that drops the connection's first packet: connecting to it waits in vain.
class DeafListener {
public:
    DeafListener();
    ~DeafListener();
    DeafListener(const DeafListener&) = delete;
    DeafListener& operator=(const DeafListener&) = delete;
    std::uint16_t port() const { return port_; }

private:
    int listener_ = -1;
    int queued_ = -1;
    std::uint16_t port_ = 0;
};
