// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "link/Fault.h"
#include "link/Flag.h"
#include "link/TcpClient.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>
#include <winsock2.h>

namespace links {
namespace {

using namespace std::chrono_literals;
using SteadyClock = std::chrono::steady_clock;

// A loopback listener on Winsock whose one connection the test drives.
class Listener {
public:
    Listener() {
        WSADATA data{};
        WSAStartup(MAKEWORD(2, 2), &data);
        fd_ = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        int size = sizeof address;
        bind(fd_, reinterpret_cast<sockaddr*>(&address), size);
        listen(fd_, 8);
        getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size);
        port_ = ntohs(address.sin_port);
    }
    ~Listener() {
        closesocket(peer_);
        closesocket(fd_);
        WSACleanup();
    }
    std::uint16_t port() const { return port_; }
    SOCKET accept() { return peer_ = ::accept(fd_, nullptr, nullptr); }

private:
    SOCKET fd_ = INVALID_SOCKET;
    SOCKET peer_ = INVALID_SOCKET;
    std::uint16_t port_ = 0;
};

NetworkPort loopbackGateway(std::uint16_t port) {
    return {NetworkFraming::ModbusTcp, "127.0.0.1", port};
}

// A name server that never answers while the test runs.
struct SilentNameServer {
    std::shared_ptr<std::promise<void>> release = std::make_shared<std::promise<void>>();
    std::shared_future<void> released = release->get_future().share();
    ~SilentNameServer() { release->set_value(); }
    Resolver resolver() const {
        return [released = released](const std::string&, std::uint16_t, std::string& error) {
            released.wait();
            error = "gone";
            return std::vector<sockets::Address>{};
        };
    }
};

TEST(TcpClientOnWinsock, ExchangesBytesAndSeesThePeerClose) {
    Listener listener;
    TcpClient client(loopbackGateway(listener.port()), "gw");
    client.connect();
    const SOCKET peer = listener.accept();
    ASSERT_NE(peer, INVALID_SOCKET);

    const ByteArray request{0x00, 0x01, 0x00, 0x00, 0x00, 0x02, 0x01, 0x07};
    ASSERT_TRUE(client.send(request, SteadyClock::now() + 5s));
    char got[16] = {};
    ASSERT_EQ(recv(peer, got, sizeof got, 0), static_cast<int>(request.size()));

    const char reply[] = {0x01, 0x07, 0x00};
    ::send(peer, reply, sizeof reply, 0);
    ByteArray into;
    while (into.size() < sizeof reply) {
        ASSERT_EQ(client.receive(into, SteadyClock::now() + 5s), TcpClient::Received::Data);
    }
    EXPECT_EQ(into, (ByteArray{0x01, 0x07, 0x00}));

    shutdown(peer, SD_BOTH);
    EXPECT_EQ(client.receive(into, SteadyClock::now() + 5s), TcpClient::Received::Closed);
}

TEST(TcpClientOnWinsock, SaysWhenNothingCameInTime) {
    Listener listener;
    TcpClient client(loopbackGateway(listener.port()), "gw");
    client.connect();
    ByteArray into;
    EXPECT_EQ(client.receive(into, SteadyClock::now() + 50ms), TcpClient::Received::TimedOut);
    EXPECT_TRUE(into.empty());
}

// A stop raised on another thread wakes a wait on a name lookup and one on a reply
// at once: the flag's socket is watched beside the client's.
TEST(TcpClientOnWinsock, AStopCutsALookupAndAWaitForAReplyShort) {
    const SilentNameServer silent;
    Listener listener;
    const struct {
        const char* name;
        const char* host;
        std::uint16_t port;
        Resolver resolver;
    } cases[] = {
        {"during the name lookup", "gateway.plant", 502, silent.resolver()},
        {"waiting for a reply", "127.0.0.1", listener.port(), sockets::resolve},
    };
    for (const auto& c : cases) {
        Flag stop;
        TcpClient client({NetworkFraming::ModbusTcp, c.host, c.port}, "gw", &stop, c.resolver, 30s);
        std::thread stopper([&] {
            std::this_thread::sleep_for(50ms);
            stop.raise();
        });
        const auto started = SteadyClock::now();
        try {
            client.connect();
            ByteArray into;
            client.receive(into, SteadyClock::now() + 30s);
            ADD_FAILURE() << c.name << ": not stopped";
        } catch (const LinkError& error) {
            EXPECT_EQ(error.fault(), Fault::Stopped) << c.name << ": " << error.what();
        }
        stopper.join();
        // Cut short: nowhere near the 30 s the client would otherwise wait.
        EXPECT_LT(SteadyClock::now() - started, 10s) << c.name;
    }
}

} // namespace
} // namespace links
