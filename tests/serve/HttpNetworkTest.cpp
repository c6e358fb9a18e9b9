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
#include <iostream>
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

// A blocking connection to the server from `from`, one of loopback's addresses.
int connectFrom(const std::string& from, int port) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in source{};
    source.sin_family = AF_INET;
    inet_pton(AF_INET, from.c_str(), &source.sin_addr);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<std::uint16_t>(port));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(fd, reinterpret_cast<sockaddr*>(&source), sizeof source) != 0 ||
        connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// One answer's head and the body "page\n" on a keep-alive connection; empty when
// the connection ends first or nothing comes within 5 s.
std::string keptAnswer(int fd) {
    std::string got;
    char buffer[4096];
    while (got.find("\r\n\r\npage\n") == std::string::npos) {
        pollfd wait{fd, POLLIN, 0};
        if (poll(&wait, 1, 5000) <= 0) {
            return {};
        }
        const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) {
            return {};
        }
        got.append(buffer, static_cast<std::size_t>(n));
    }
    return got;
}

bool endsSoon(int fd) {
    pollfd wait{fd, POLLIN, 0};
    char byte;
    return poll(&wait, 1, 5000) > 0 && recv(fd, &byte, 1, 0) == 0;
}

const std::string kKeptRequest = "GET /metrics HTTP/1.1\r\nHost: localhost\r\n\r\n";

// A keep-alive connection's last answer says so and the connection ends after it:
// at its request count, or at its first answer past its lifetime.
TEST(HttpLimits, AKeepAliveConnectionEndsAtItsRequestCountOrLifetime) {
    const struct {
        unsigned requests;
        std::chrono::milliseconds lifetime;
        std::chrono::milliseconds pause;
        int answers;
    } cases[] = {
        {3, 60s, 0ms, 3},
        {100, 1s, 1200ms, 2},
    };
    for (const auto& c : cases) {
        HttpSettings settings;
        settings.requestsPerConnection = c.requests;
        settings.connectionLifetime = c.lifetime;
        HttpServer server({"127.0.0.1", 0}, page, settings);
        const int fd = connectFrom("127.0.0.1", server.port());
        ASSERT_GE(fd, 0);
        for (int i = 1; i <= c.answers; ++i) {
            ASSERT_EQ(send(fd, kKeptRequest.data(), kKeptRequest.size(), MSG_NOSIGNAL),
                      static_cast<ssize_t>(kKeptRequest.size()));
            const std::string answer = keptAnswer(fd);
            ASSERT_FALSE(answer.empty()) << c.requests << " answer " << i;
            EXPECT_EQ(answer.find("Connection: close") != std::string::npos, i == c.answers)
                << c.requests << " answer " << i << ":\n"
                << answer;
            std::this_thread::sleep_for(c.pause);
        }
        EXPECT_TRUE(endsSoon(fd)) << c.requests;
        close(fd);
    }
}

// 256 keep-alive clients from 16 addresses, as many as the server holds, each asking
// every 3 s (well within the 5 s idle limit) and coming back when dropped: each
// scrape from another address is still answered, where it once got 0 of 4.
TEST(HttpLimits, KeepAliveClientsHoldingEveryPlaceLeaveRoomForAScrape) {
    HttpServer server({"127.0.0.1", 0}, page);
    constexpr int kClients = static_cast<int>(kHttpConnections);
    std::atomic<bool> done{false};
    std::atomic<int> answeredOnce{0};
    std::thread flood([&] {
        std::vector<int> fds(kClients, -1);
        std::vector<bool> answered(kClients, false);
        const auto from = [](int i) {
            return "127.0.0." +
                   std::to_string(2 + i / static_cast<int>(kHttpConnectionsPerAddress));
        };
        while (!done) {
            for (int i = 0; i < kClients; ++i) {
                if (fds[i] < 0) {
                    fds[i] = connectFrom(from(i), server.port());
                }
                if (fds[i] >= 0) {
                    (void)send(fds[i], kKeptRequest.data(), kKeptRequest.size(), MSG_NOSIGNAL);
                }
            }
            const auto next = std::chrono::steady_clock::now() + 3s;
            while (!done && std::chrono::steady_clock::now() < next) {
                std::vector<pollfd> waits;
                for (const int fd : fds) {
                    waits.push_back({fd, POLLIN, 0});
                }
                if (poll(waits.data(), waits.size(), 100) <= 0) {
                    continue;
                }
                for (int i = 0; i < kClients; ++i) {
                    if (fds[i] < 0 || (waits[i].revents & (POLLIN | POLLHUP | POLLERR)) == 0) {
                        continue;
                    }
                    char buffer[4096];
                    if (recv(fds[i], buffer, sizeof buffer, 0) <= 0) {
                        close(fds[i]);
                        fds[i] = -1;
                    } else if (!answered[i]) {
                        answered[i] = true;
                        ++answeredOnce;
                    }
                }
            }
        }
        for (const int fd : fds) {
            if (fd >= 0) {
                close(fd);
            }
        }
    });
    const auto held = std::chrono::steady_clock::now() + 20s;
    while (answeredOnce < kClients && std::chrono::steady_clock::now() < held) {
        std::this_thread::sleep_for(50ms);
    }
    EXPECT_EQ(answeredOnce, kClients) << "every place held";
    int answered = 0;
    for (int i = 0; i < 4; ++i) {
        std::this_thread::sleep_for(1s);
        // Not past 5 s: a connection the server has no place for may never be taken in.
        const int fd = connectFrom("127.0.0.1", server.port());
        if (fd >= 0 && send(fd, kKeptRequest.data(), kKeptRequest.size(), MSG_NOSIGNAL) > 0 &&
            keptAnswer(fd).rfind("HTTP/1.1 200 OK\r\n", 0) == 0) {
            ++answered;
        }
        if (fd >= 0) {
            close(fd);
        }
    }
    done = true;
    flood.join();
    EXPECT_EQ(answered, 4) << "scrapes answered while the places are held";
}

// 160 connections from 10 addresses, each with three wrong passwords at once, against
// a user's hash of htpasswd's cost 10 (57 ms a check here): a right scrape from
// another address once waited for all 480 checks, 11.5 s and more, past
// Prometheus's 10 s time-out.
TEST(HttpLogin, ARightScrapeIsAnsweredWhileOthersHammerWrongPasswords) {
    HttpSettings settings;
    settings.users = {{"prometheus", test::bcrypt("s3cret", 10)}};
    HttpServer server({"127.0.0.1", 0}, page, settings);
    std::string wrong;
    for (int i = 0; i < 3; ++i) {
        wrong += "GET /metrics HTTP/1.1\r\nHost: localhost\r\n" +
                 basic("prometheus:guess" + std::to_string(i)) + "\r\n";
    }
    std::vector<int> fds;
    for (int i = 0; i < 160; ++i) {
        const int fd = connectFrom("127.0.0." + std::to_string(2 + i / 16), server.port());
        ASSERT_GE(fd, 0);
        fds.push_back(fd);
    }
    for (const int fd : fds) {
        (void)send(fd, wrong.data(), wrong.size(), MSG_NOSIGNAL);
    }
    const auto scrape =
        test::httpRequest(server.port(), "GET", "/metrics", basic("prometheus:s3cret"));
    for (const int fd : fds) {
        close(fd);
    }
    std::cout << "right scrape answered in " << scrape.took.count() << " ms\n";
    EXPECT_EQ(scrape.status, 200);
    EXPECT_LT(scrape.took, 8s) << "within Prometheus's 10 s, with room";
}

// TLS 1.0 and 1.1 and RSA key transport (no forward secrecy: whoever gets the key
// later reads every recorded session) are refused; TLS 1.2 with ECDHE and TLS 1.3
// are served. The certificate is RSA's, so that RSA key transport is possible at
// all, and the client is let down to security level 0, so that it offers TLS 1.0.
TEST(HttpLogin, OnlyTls12AndNewerWithForwardSecrecy) {
    ScratchDir dir;
    const test::TestCa ca = test::makeTestCa(dir.path(""), "tls", "localhost", true);
    ASSERT_FALSE(ca.caFile.empty());
    HttpSettings settings;
    settings.certPem = test::readFile(ca.serverCert);
    settings.keyPem = test::readFile(ca.serverKey);
    HttpServer server({"127.0.0.1", 0}, page, settings);
    const struct {
        const char* options;
        bool served;
    } cases[] = {
        {"-tls1 -cipher DEFAULT@SECLEVEL=0", false},
        {"-tls1_1 -cipher DEFAULT@SECLEVEL=0", false},
        {"-tls1_2 -cipher AES128-GCM-SHA256", false},
        {"-tls1_2 -cipher AES256-SHA256", false},
        {"-tls1_2 -cipher ECDHE-RSA-AES128-GCM-SHA256", true},
        {"-tls1_3", true},
    };
    for (const auto& c : cases) {
        const ProcessRun run =
            RunProcess({"sh", "-c",
                        "openssl s_client -connect 127.0.0.1:" + std::to_string(server.port()) +
                            " -servername localhost -CAfile " + ca.caFile + " " + c.options +
                            " -verify_return_error </dev/null"},
                       30s);
        EXPECT_EQ(run.status == 0, c.served) << c.options << "\n" << run.output << run.errors;
    }
}

} // namespace
} // namespace serve
