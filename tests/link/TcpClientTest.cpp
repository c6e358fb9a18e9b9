// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "support/FakeGateway.h"

#include "link/Fault.h"
#include "link/Flag.h"
#include "link/TcpClient.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <future>
#include <thread>

namespace links {
namespace {

using namespace std::chrono_literals;
using SteadyClock = std::chrono::steady_clock;

// A loopback listener that accepts whatever comes (the kernel completes the
// handshake; nobody needs to call accept).
class OpenListener {
public:
    OpenListener() {
        fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        bind(fd_, reinterpret_cast<sockaddr*>(&address), size);
        listen(fd_, 8);
        getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size);
        port_ = ntohs(address.sin_port);
    }
    ~OpenListener() { close(fd_); }
    std::uint16_t port() const { return port_; }

private:
    int fd_ = -1;
    std::uint16_t port_ = 0;
};

sockets::Address loopback(std::uint16_t port) {
    return sockets::resolveNumeric("127.0.0.1", port).at(0);
}

// A resolver that answers as told, after the test lets it.
Resolver answering(std::vector<sockets::Address> addresses) {
    return [addresses](const std::string&, std::uint16_t, std::string&) { return addresses; };
}

// A resolver whose name server never answers while the test runs: it returns
// once the test ends, as a late answer to a waiter that has gone.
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

NetworkPort gateway(const std::string& host = "gateway.plant") {
    return {NetworkFraming::RtuOverTcp, host, 4001};
}

TEST(TcpClient, AnAddressThatNeverAnswersLeavesTheNextItsShareOfThePatience) {
    const DeafListener hung;
    const OpenListener open;
    TcpClient client(gateway(), "rtu+tcp://gateway.plant:4001", nullptr,
                     answering({loopback(hung.port()), loopback(open.port())}), 2000ms);
    const auto start = SteadyClock::now();
    client.connect();
    EXPECT_TRUE(client.connected());
    EXPECT_LT(SteadyClock::now() - start, 2000ms);
}

TEST(TcpClient, SaysWhyItCannotConnect) {
    const DeafListener hung;
    const SilentNameServer silent;
    const std::uint16_t refusing = RefusingPort();

    const struct {
        const char* name;
        Resolver resolver;
        Fault fault;
        std::string says;
    } cases[] = {
        {"unknown host",
         [](const std::string&, std::uint16_t, std::string& error) {
             error = "Name or service not known";
             return std::vector<sockets::Address>{};
         },
         Fault::PortNotFound,
         "cannot connect to gw: host gateway.plant unknown (Name or service not known)"},
        {"name server gone", silent.resolver(), Fault::Refused,
         "cannot connect to gw: host gateway.plant: no answer from the name service"},
        {"refused", answering({loopback(refusing)}), Fault::Refused,
         "cannot connect to gw: Connection refused"},
        {"no answer", answering({loopback(hung.port())}), Fault::Refused,
         "cannot connect to gw: no answer within 300 ms"},
    };
    for (const auto& c : cases) {
        TcpClient client(gateway(), "gw", nullptr, c.resolver, 300ms);
        try {
            client.connect();
            ADD_FAILURE() << c.name << ": connected";
        } catch (const LinkError& error) {
            EXPECT_EQ(error.fault(), c.fault) << c.name;
            EXPECT_EQ(error.what(), c.says) << c.name;
        }
        EXPECT_FALSE(client.connected()) << c.name;
    }
}

// The service must stop within a second whatever its lines wait on: a stop cuts a
// name lookup and a connect short at once, long before the patience runs out.
TEST(TcpClient, AStopCutsALookupAndAConnectShort) {
    const DeafListener hung;
    const SilentNameServer silent;
    const struct {
        const char* name;
        Resolver resolver;
    } cases[] = {
        {"during the name lookup", silent.resolver()},
        {"during the connect", answering({loopback(hung.port())})},
    };
    for (const auto& c : cases) {
        Flag stop;
        TcpClient client(gateway(), "gw", &stop, c.resolver, 30s);
        SteadyClock::time_point raisedAt;
        std::thread stopper([&] {
            std::this_thread::sleep_for(50ms);
            raisedAt = SteadyClock::now();
            stop.raise();
        });
        try {
            client.connect();
            ADD_FAILURE() << c.name << ": connected";
        } catch (const LinkError& error) {
            EXPECT_EQ(error.fault(), Fault::Stopped) << c.name << ": " << error.what();
        }
        const auto returnedAt = SteadyClock::now();
        stopper.join();
        EXPECT_LT(returnedAt - raisedAt, 100ms) << c.name;
    }
}

// A peer that always has more to send, on a virtual clock on which each read takes
// 10 ms.
class EndlessPeer : public sockets::System {
public:
    sockets::TimePoint clock{};
    std::size_t largestRead = 0;

    sockets::TimePoint now() override { return clock; }
    sockets::Handle open(const sockets::Address&, sockets::Error&) override { return 7; }
    void close(sockets::Handle) override {}
    bool startConnect(sockets::Handle, const sockets::Address&, sockets::Error&) override {
        return true;
    }
    sockets::Error connectResult(sockets::Handle) override { return {}; }
    void sendAtOnce(sockets::Handle) override {}
    sockets::Ready waitFor(sockets::Handle, bool, std::span<const Flag* const>,
                           sockets::TimePoint) override {
        return sockets::Ready::Yes;
    }
    long receive(sockets::Handle, std::span<std::uint8_t> into, sockets::Error&) override {
        largestRead = std::max(largestRead, into.size());
        clock += 10ms;
        std::fill(into.begin(), into.end(), 0x55);
        return static_cast<long>(into.size());
    }
};

// The rig's flood: waiting bytes were read for as long as they came, into memory
// that grew with them, and a wait for a reply went on while bytes kept coming.
TEST(TcpClient, APeerThatNeverStopsIsReadAFrameAtATimeAndOnlyUntilTheDeadline) {
    EndlessPeer peer;
    TcpClient client({NetworkFraming::ModbusTcp, "127.0.0.1", 502}, "gw", nullptr, sockets::resolve,
                     1s, peer);
    client.connect();
    const TcpClient::Waiting waiting = client.takeWaiting();
    EXPECT_EQ(waiting.bytes.size(), kMaxFrameBytes);
    EXPECT_TRUE(waiting.more);
    EXPECT_FALSE(waiting.closed);

    const sockets::TimePoint start = peer.clock;
    ByteArray into;
    int reads = 0;
    while (client.receive(into, start + 35ms) == TcpClient::Received::Data) {
        ASSERT_LT(++reads, 100);
    }
    // Reads at 0, 10, 20 and 30 ms; at 40 the deadline has passed.
    EXPECT_EQ(reads, 4);
    EXPECT_EQ(peer.clock - start, 40ms);
    EXPECT_EQ(peer.largestRead, kMaxFrameBytes);
}

} // namespace
} // namespace links
