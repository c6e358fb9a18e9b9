// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

// A reply that comes after its time-out, on a real pseudo-terminal and behind an RTU
// over TCP gateway: it must not be taken for the next station's reply, nor put every
// later station of the round out of step (found by the load rig on a busy machine at
// 115200: one late reply, then 93 stations down with "Response not from requested
// slave"; through a gateway, 98).
#include "serve/StopClock.h"
#include "serve/poll/LinePoller.h"

#include "modbus/FrameCodec.h"
#include "support/Pty.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <map>
#include <memory>
#include <ostream>
#include <stdexcept>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

namespace serve {
namespace {

using namespace std::chrono_literals;

constexpr auto kTimeout = 200ms;
constexpr int kStations = 4;

struct LateCase {
    const char* name;
    std::map<int, std::chrono::milliseconds> delays; // station -> how long it takes
    std::vector<bool> up;
};

// Stations answer in the order asked, one at a time, as one line does. Station 1's
// reply comes 100 ms after its time-out, inside station 2's time. In the second case
// station 2 then takes 150 ms more, so that its reply comes at 450 ms, after its own
// time-out at 400 ms: the late frame must not buy it a whole time-out again.
const LateCase kCases[] = {
    {"LateReplySetAside", {{1, 300ms}}, {false, true, true, true}},
    {"LateReplyGivesNoMoreTime", {{1, 300ms}, {2, 150ms}}, {false, false, true, true}},
};

void PrintTo(const LateCase& c, std::ostream* out) {
    *out << c.name;
}

// Where the stations sit: the far end of the service's port.
class Wire {
public:
    virtual ~Wire() = default;
    virtual std::string port() const = 0;
    virtual ByteArray read(std::size_t bytes, std::chrono::milliseconds wait) = 0;
    virtual void write(const ByteArray& bytes) = 0;
};

class PtyWire : public Wire {
public:
    std::string port() const override { return pty_.slavePath(); }
    ByteArray read(std::size_t bytes, std::chrono::milliseconds wait) override {
        return pty_.read(bytes, wait);
    }
    void write(const ByteArray& bytes) override { pty_.write(bytes); }

private:
    Pty pty_;
};

// A gateway's RTU over TCP face on loopback: one connection, taken when it comes.
class TcpWire : public Wire {
public:
    TcpWire() {
        listening_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        if (bind(listening_, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
            listen(listening_, 1) != 0 ||
            getsockname(listening_, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
            throw std::runtime_error("no loopback listener");
        }
        port_ = ntohs(address.sin_port);
    }
    ~TcpWire() override {
        if (peer_ >= 0) {
            close(peer_);
        }
        close(listening_);
    }
    std::string port() const override { return "rtu+tcp://127.0.0.1:" + std::to_string(port_); }
    ByteArray read(std::size_t bytes, std::chrono::milliseconds wait) override {
        ByteArray out;
        pollfd ready{peer_ >= 0 ? peer_ : listening_, POLLIN, 0};
        while (out.size() < bytes && poll(&ready, 1, static_cast<int>(wait.count())) == 1) {
            if (peer_ < 0) {
                peer_ = accept(listening_, nullptr, nullptr);
                ready.fd = peer_;
                continue;
            }
            std::uint8_t byte = 0;
            if (recv(peer_, &byte, 1, 0) != 1) {
                break;
            }
            out.push_back(byte);
        }
        return out;
    }
    void write(const ByteArray& bytes) override {
        ASSERT_EQ(send(peer_, bytes.data(), bytes.size(), MSG_NOSIGNAL),
                  static_cast<ssize_t>(bytes.size()));
    }

private:
    int listening_ = -1;
    int peer_ = -1;
    std::uint16_t port_ = 0;
};

enum class Transport { Pty, RtuOverTcp };

std::unique_ptr<Wire> wireOver(Transport transport) {
    if (transport == Transport::Pty) {
        return std::make_unique<PtyWire>();
    }
    return std::make_unique<TcpWire>();
}

class LateReply : public ::testing::TestWithParam<std::tuple<LateCase, Transport>> {};

TEST_P(LateReply, EachStationGetsItsOwnReplyWithinItsOwnTime) {
    // Named, not bound: clang before 16 lets no lambda capture a structured binding.
    const LateCase& c = std::get<0>(GetParam());
    const std::unique_ptr<Wire> wire = wireOver(std::get<1>(GetParam()));
    std::atomic<bool> done{false};
    std::thread line([&] {
        while (!done) {
            const ByteArray request = wire->read(8, 100ms);
            if (request.size() < 8) {
                continue;
            }
            if (const auto delay = c.delays.find(request[0]); delay != c.delays.end()) {
                std::this_thread::sleep_for(delay->second);
            }
            wire->write(AppendCrc(
                {request[0], 0x03, 0x08, 0x00, request[0], 0x00, 0x02, 0x00, 0x03, 0x00, 0x04}));
        }
    });
    LineConfig config{"hall", wire->port(), {9600, 1, Parity::None}, 1s, kTimeout, {}, {}};
    for (int address = 1; address <= kStations; ++address) {
        config.stations.push_back({address, "", {}});
    }
    StopClock clock;
    LinePoller poller(
        config, linkOpener(), clock, [](const LineStatus&) {}, [](const std::string&) {});
    poller.round(clock.now());
    done = true;
    line.join();

    const auto& stations = poller.status().stations;
    for (std::size_t i = 0; i < stations.size(); ++i) {
        EXPECT_EQ(stations[i].up, c.up[i]) << "station " << i + 1;
        if (c.up[i]) {
            ASSERT_TRUE(stations[i].temperatures);
            EXPECT_EQ((*stations[i].temperatures)[0], static_cast<int>(i) + 1)
                << "station " << i + 1 << "'s own reading";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Rounds, LateReply,
                         ::testing::Combine(::testing::ValuesIn(kCases),
                                            ::testing::Values(Transport::Pty,
                                                              Transport::RtuOverTcp)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) +
                                    (std::get<1>(info.param) == Transport::Pty ? "OnAPty"
                                                                               : "OverTcp");
                         });

} // namespace
} // namespace serve
