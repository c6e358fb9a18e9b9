// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "Child.h"
#include "Credentials.h"
#include "HttpClient.h"
#include "TestCa.h"

#include "serve/http/BasicAuth.h"
#include "serve/http/Http.h"
#include "serve/http/LogBudget.h"

#include "support/Process.h"
#include "support/ScratchDir.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <crypt.h>
#include <fcntl.h>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace serve {
namespace {

using namespace std::chrono_literals;

// The lowest cost, so tests stay quick.
std::string bcrypt(const std::string& password) {
    return test::bcrypt(password, 4);
}

using test::basic;

HttpResponse page(std::string_view, std::string_view) {
    return {200, "text/plain", "page\n"};
}

TEST(BasicAuth, OnlyTheUsersOwnPasswordMatches) {
    const std::map<std::string, std::string> users{{"prometheus", bcrypt("s3cret")},
                                                   {"grafana", bcrypt("other")}};
    const struct {
        const char* user;
        const char* password;
        bool matches;
    } cases[] = {
        {"prometheus", "s3cret", true},
        {"grafana", "other", true},
        {"prometheus", "other", false},
        {"prometheus", "s3cret ", false},
        {"prometheus", "", false},
        {"nobody", "s3cret", false},
        {"", "", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Logins(users).matches(c.user, c.password), c.matches)
            << c.user << ":" << c.password;
    }
    const std::map<std::string, std::string> unhashed{{"u", "not a hash"}};
    EXPECT_FALSE(Logins(unhashed).matches("u", "not a hash"));
}

TEST(LogBudget, AFewLinesAMinuteAndThenTheCountOfThoseHeldBack) {
    LogBudget budget(2);
    const auto start = std::chrono::steady_clock::time_point{} + 1h;
    EXPECT_EQ(budget.pass("a", start), "a");
    EXPECT_EQ(budget.pass("b", start + 1s), "b");
    for (int i = 0; i < 1000; ++i) {
        EXPECT_EQ(budget.pass("flood", start + 2s), std::nullopt);
    }
    EXPECT_EQ(budget.pass("c", start + 59s), std::nullopt);
    EXPECT_EQ(budget.pass("d", start + 60s), "d (1001 more held back before it)");
}

TEST(HttpLogin, WithoutOrWithWrongCredentialsABasicChallenge) {
    HttpSettings settings;
    settings.users = {{"prometheus", bcrypt("s3cret")}};
    HttpServer server({"127.0.0.1", 0}, page, settings);
    for (const std::string& headers :
         {std::string(), basic("prometheus:wrong"), basic("nobody:s3cret"), basic("prometheus")}) {
        const auto refused = test::httpRequest(server.port(), "GET", "/metrics", headers);
        EXPECT_EQ(refused.status, 401) << headers;
        EXPECT_NE(refused.head.find("WWW-Authenticate: Basic realm=\"tmctl-serve\""),
                  std::string::npos)
            << refused.head;
        EXPECT_EQ(refused.body.find("page"), std::string::npos);
    }
    const auto allowed =
        test::httpRequest(server.port(), "GET", "/metrics", basic("prometheus:s3cret"));
    EXPECT_EQ(allowed.status, 200);
    EXPECT_EQ(allowed.body, "page\n");
}

// HTTPS with a certificate of the test's own CA, and the login, as Prometheus or
// a person would use them, through curl.
TEST(HttpLogin, HttpsWithBasicAuthAgainstCurl) {
    ScratchDir dir;
    const test::TestCa ca = test::makeTestCa(dir.path(""), "web", "localhost");
    ASSERT_FALSE(ca.caFile.empty());
    HttpSettings settings;
    settings.certPem = test::readFile(ca.serverCert);
    settings.keyPem = test::readFile(ca.serverKey);
    settings.users = {{"prometheus", bcrypt("s3cret")}};
    HttpServer server({"127.0.0.1", 0}, page, settings);
    const std::string url = "https://localhost:" + std::to_string(server.port()) + "/metrics";
    const auto curl = [&](std::vector<std::string> args) {
        std::vector<std::string> argv{
            "curl",      "-sS",
            "--resolve", "localhost:" + std::to_string(server.port()) + ":127.0.0.1",
            "-w",        "\n%{http_code}"};
        argv.insert(argv.end(), args.begin(), args.end());
        argv.push_back(url);
        return RunProcess(argv, 30s);
    };
    const ProcessRun allowed = curl({"--cacert", ca.caFile, "-u", "prometheus:s3cret"});
    EXPECT_EQ(allowed.status, 0) << allowed.errors;
    EXPECT_EQ(allowed.output, "page\n\n200");
    const ProcessRun wrong = curl({"--cacert", ca.caFile, "-u", "prometheus:wrong"});
    EXPECT_EQ(wrong.output.substr(wrong.output.size() - 3), "401");
    const ProcessRun untrusted = curl({"-u", "prometheus:s3cret"});
    EXPECT_NE(untrusted.status, 0) << "a certificate of no CA the client trusts";
    EXPECT_EQ(test::httpRequest(server.port(), "GET", "/metrics").status, 0)
        << "no plain HTTP on an HTTPS port";
}

// Connections from 127.0.0.2 that send a header line a second, 1,100 of them,
// as one client on a network could: scrapes from 127.0.0.1 are answered all the
// while, and the server's own messages about them stay a few lines.
TEST(HttpLimits, ASlowFloodFromOneAddressLeavesAnotherAnswered) {
    rlimit files{};
    getrlimit(RLIMIT_NOFILE, &files);
    files.rlim_cur = std::min<rlim_t>(files.rlim_max, 4096);
    setrlimit(RLIMIT_NOFILE, &files);
    ASSERT_GE(files.rlim_cur, 1200U) << "the test needs 1,100 sockets";

    std::mutex logMutex;
    std::vector<std::string> log;
    HttpSettings settings;
    settings.requestLimit = 2s;
    HttpServer server({"127.0.0.1", 0}, page, settings, [&](const std::string& line) {
        std::lock_guard lock(logMutex);
        log.push_back(line);
    });

    std::atomic<bool> done{false};
    std::atomic<int> connected{0};
    std::thread flood([&] {
        std::vector<int> sockets;
        for (int i = 0; i < 1100; ++i) {
            const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_in from{};
            from.sin_family = AF_INET;
            inet_pton(AF_INET, "127.0.0.2", &from.sin_addr);
            bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from);
            sockaddr_in to{};
            to.sin_family = AF_INET;
            to.sin_port = htons(static_cast<std::uint16_t>(server.port()));
            inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
            fcntl(fd, F_SETFL, O_NONBLOCK);
            connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to);
            sockets.push_back(fd);
        }
        connected = static_cast<int>(sockets.size());
        const std::string start = "GET /metrics HTTP/1.1\r\n";
        for (const int fd : sockets) {
            (void)send(fd, start.data(), start.size(), MSG_NOSIGNAL);
        }
        for (int second = 0; !done; ++second) {
            const std::string line = "X-Slow-" + std::to_string(second) + ": 1\r\n";
            for (const int fd : sockets) {
                (void)send(fd, line.data(), line.size(), MSG_NOSIGNAL);
            }
            for (int i = 0; i < 10 && !done; ++i) {
                std::this_thread::sleep_for(100ms);
            }
        }
        for (const int fd : sockets) {
            close(fd);
        }
    });
    while (connected == 0) {
        std::this_thread::sleep_for(10ms);
    }
    int answered = 0;
    int asked = 0;
    const auto end = std::chrono::steady_clock::now() + 5s;
    while (std::chrono::steady_clock::now() < end) {
        ++asked;
        answered += test::httpRequest(server.port(), "GET", "/metrics").status == 200 ? 1 : 0;
        std::this_thread::sleep_for(100ms);
    }
    done = true;
    flood.join();
    EXPECT_EQ(answered, asked) << "every scrape answered during the flood";
    EXPECT_GE(asked, 20);
    std::lock_guard lock(logMutex);
    EXPECT_LE(log.size(), 6U) << "the library's messages, a few a minute";
}

// A request that takes longer than the limit is ended, though never idle.
TEST(HttpLimits, ARequestNotDoneWithinTheLimitIsEnded) {
    HttpSettings settings;
    settings.requestLimit = 1s;
    HttpServer server({"127.0.0.1", 0}, page, settings);
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<std::uint16_t>(server.port()));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to), 0);
    const auto start = std::chrono::steady_clock::now();
    const std::string first = "GET /metrics HTTP/1.1\r\n";
    ASSERT_EQ(send(fd, first.data(), first.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(first.size()));
    bool ended = false;
    while (!ended && std::chrono::steady_clock::now() - start < 4s) {
        const std::string line = "X-Slow: 1\r\n";
        if (send(fd, line.data(), line.size(), MSG_NOSIGNAL) < 0) {
            ended = true;
            break;
        }
        pollfd wait{fd, POLLIN, 0};
        if (poll(&wait, 1, 200) > 0) {
            char byte;
            ended = recv(fd, &byte, 1, 0) <= 0;
        }
    }
    const auto took = std::chrono::steady_clock::now() - start;
    close(fd);
    EXPECT_TRUE(ended);
    EXPECT_LT(took, 2500ms);
    EXPECT_GE(took, 900ms);
}

} // namespace
} // namespace serve
