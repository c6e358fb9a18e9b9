// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

// A line's share server on loopback with nobody taking its queue: what it holds of
// a client, and when it lets one go, the limits timed on virtual time.
#include "Child.h"

#include "modbus/FrameCodec.h"
#include "serve/Clock.h"
#include "serve/share/ShareServer.h"

#include <gtest/gtest.h>

#include <atomic>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace serve::share {
namespace {

using namespace std::chrono_literals;
using serve::test::eventually;

constexpr std::chrono::milliseconds kPatience{5000};

int connectTo(const std::string& address) {
    const int port = std::stoi(address.substr(address.rfind(':') + 1));
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<std::uint16_t>(port));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to), 0);
    return fd;
}

void sendHex(int fd, const std::string& hex) {
    const ByteArray frame = GetByteArrForHexString(hex, " ");
    ASSERT_EQ(send(fd, frame.data(), frame.size(), MSG_NOSIGNAL), static_cast<long>(frame.size()));
}

// True once the server has closed `fd` (within the patience).
bool closedByServer(int fd) {
    pollfd watched{fd, POLLIN, 0};
    if (poll(&watched, 1, static_cast<int>(kPatience.count())) <= 0) {
        return false;
    }
    std::uint8_t byte = 0;
    return recv(fd, &byte, 1, 0) <= 0;
}

// Time that moves only when the test moves it, read from the server's thread;
// each reading counted, so that the test knows when the server has looked.
class ManualClock : public Clock {
public:
    TimePoint now() override {
        const TimePoint time{std::chrono::nanoseconds(nanoseconds_.load())};
        ++reads_;
        return time;
    }
    std::chrono::system_clock::time_point wallNow() override {
        return std::chrono::system_clock::from_time_t(1800000000);
    }
    bool sleepUntil(TimePoint) override { return false; }
    bool stopping() override { return false; }
    void advance(std::chrono::milliseconds by) {
        nanoseconds_ += std::chrono::nanoseconds(by).count();
    }
    // True once the server has gone round its loop at the time set: a quiet turn
    // reads the clock once, for the limits, and closes what is past them before
    // the next turn reads it again; the first reading may have begun before.
    bool settled() {
        const long from = reads_.load();
        return eventually([&] { return reads_.load() >= from + 3; }, kPatience);
    }

private:
    std::atomic<std::int64_t> nanoseconds_{0};
    std::atomic<long> reads_{0};
};

// Whether `fd` is still open at the server's end, nothing waiting to be read.
bool openAtServer(int fd) {
    std::uint8_t byte = 0;
    return recv(fd, &byte, 1, MSG_DONTWAIT) < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
}

struct Server {
    explicit Server(ShareConfig config = {"127.0.0.1", 0, false}) {
        ShareLimits limits;
        limits.connections = 3;
        limits.connectionsPerAddress = 2;
        server = std::make_unique<ShareServer>(
            "hall", config, queue, clock,
            [this](const std::string& text) {
                const std::lock_guard lock(mutex);
                log.push_back(text);
            },
            nullptr, links::sockets::resolve, limits);
    }
    ~Server() {
        for (const int fd : fds) {
            ::close(fd);
        }
    }
    int client() { return fds.emplace_back(connectTo(server->address())); }
    std::string lastLog() {
        const std::lock_guard lock(mutex);
        return log.empty() ? "" : log.back();
    }

    ShareQueue queue;
    ManualClock clock;
    std::mutex mutex;
    std::vector<std::string> log;
    std::unique_ptr<ShareServer> server;
    std::vector<int> fds;
};

const char* const kRead = "00 01 00 00 00 06 01 03 00 28 00 01";

TEST(ShareServer, AFloodIsReadNoFurtherThanEightWaiting) {
    Server s;
    const int fd = s.client();
    std::string flood;
    for (int i = 0; i < 20; ++i) {
        flood += std::string(i == 0 ? "" : " ") + kRead;
    }
    sendHex(fd, flood);
    ASSERT_TRUE(eventually([&] { return s.queue.size() == kQueuedPerClient; }, kPatience));
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(s.queue.size(), kQueuedPerClient) << "the rest waits in the client's stream";
    // One answered makes room for one more.
    const auto taken = s.queue.take();
    ASSERT_TRUE(taken);
    s.server->answer(taken->client, exceptionAnswer(taken->request, kTargetSilent));
    ASSERT_TRUE(eventually([&] { return s.queue.size() == kQueuedPerClient; }, kPatience));
    std::uint8_t answer[9] = {};
    ASSERT_EQ(recv(fd, answer, sizeof answer, MSG_WAITALL), 9);
    EXPECT_EQ(GetHEXString(ByteArray(answer, answer + 9)), "00 01 00 00 00 03 01 83 0B");
}

TEST(ShareServer, ConnectionsPastTheLimitsAreClosedAtOnce) {
    Server s;
    const int first = s.client();
    const int second = s.client();
    const int third = s.client(); // a third from one address
    EXPECT_TRUE(closedByServer(third));
    ASSERT_TRUE(eventually([&] { return s.server->clients().size() == 2; }, kPatience));
    sendHex(first, kRead);
    sendHex(second, kRead);
    EXPECT_TRUE(eventually([&] { return s.queue.size() == 2; }, kPatience));
}

// Each is kept to the last millisecond of its limit and closed past it, and the
// log says why.
TEST(ShareServer, ClientsThatHoldAConnectionForNothingAreClosedPastTheirLimit) {
    const struct {
        const char* what;
        std::string sent;
        bool answered;
        std::chrono::milliseconds limit;
        const char* why;
    } cases[] = {
        {"silent", "", false, 10s, "no request within 10 s of connecting"},
        {"half a frame", "00 01 00 00 00 06 01", false, 2s, "a frame not completed within 2 s"},
        {"answered, then idle", kRead, true, 60s, "idle for 60 s"},
    };
    for (const auto& c : cases) {
        Server s;
        const int fd = s.client();
        ASSERT_TRUE(eventually([&] { return s.server->clients().size() == 1; }, kPatience));
        if (!c.sent.empty()) {
            sendHex(fd, c.sent);
        }
        if (c.answered) {
            ASSERT_TRUE(eventually([&] { return s.queue.size() == 1; }, kPatience)) << c.what;
            const auto taken = s.queue.take();
            s.server->answer(taken->client, exceptionAnswer(taken->request, kTargetSilent));
            std::uint8_t answer[9] = {};
            ASSERT_EQ(recv(fd, answer, sizeof answer, MSG_WAITALL), 9) << c.what;
        }
        ASSERT_TRUE(s.clock.settled()) << c.what;
        s.clock.advance(c.limit);
        ASSERT_TRUE(s.clock.settled()) << c.what;
        EXPECT_TRUE(openAtServer(fd)) << c.what << " at its limit";
        s.clock.advance(1ms);
        EXPECT_TRUE(closedByServer(fd)) << c.what;
        EXPECT_TRUE(
            eventually([&] { return s.lastLog().find(c.why) != std::string::npos; }, kPatience))
            << c.what << ": " << s.lastLog();
    }
}

// A frame no ADU has is closed at once; a client gone takes its waiting requests.
TEST(ShareServer, GarbageClosesAtOnceAndAClientGoneTakesItsRequests) {
    {
        Server s;
        const int fd = s.client();
        sendHex(fd, "00 01 00 00 00 FF 01 03");
        EXPECT_TRUE(closedByServer(fd));
        EXPECT_TRUE(eventually(
            [&] {
                return s.lastLog().find("it sent a frame that is no Modbus TCP request") !=
                       std::string::npos;
            },
            kPatience))
            << s.lastLog();
    }
    Server s;
    const int fd = s.client();
    sendHex(fd, kRead);
    ASSERT_TRUE(eventually([&] { return s.queue.size() == 1; }, kPatience));
    ::close(fd);
    s.fds.clear();
    EXPECT_TRUE(eventually([&] { return s.queue.size() == 0; }, kPatience));
}

TEST(ShareServer, ReadOnlyRefusesWritesWithoutTheLine) {
    Server s({"127.0.0.1", 0, true});
    const int fd = s.client();
    sendHex(fd, "00 09 00 00 00 06 01 06 01 F4 00 05 " + std::string(kRead));
    std::uint8_t answer[9] = {};
    ASSERT_EQ(recv(fd, answer, sizeof answer, MSG_WAITALL), 9);
    EXPECT_EQ(GetHEXString(ByteArray(answer, answer + 9)), "00 09 00 00 00 03 01 86 01");
    EXPECT_TRUE(eventually([&] { return s.queue.size() == 1; }, kPatience)) << "the read waits";
}

} // namespace
} // namespace serve::share
