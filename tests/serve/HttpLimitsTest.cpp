// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

// What the HTTP side allows a client, on virtual time: a connection's answers and
// place, the login's budget of wrong passwords, the Authorization header.
#include "Credentials.h"

#include "serve/http/BasicAuth.h"
#include "serve/http/Http.h"
#include "serve/http/RequestDeadline.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <arpa/inet.h>
#include <iostream>
#include <netinet/in.h>
#include <vector>

namespace serve {
namespace {

using namespace std::chrono_literals;

// Drives the connection book, the login checks and respond with hand-made times, so limits of
// seconds or minutes are tested at their exact edge without waiting. Times are offsets from
// kStart, passed in by the caller. The book is told when a connection opens, asks, is answered and
// closes, and says which one must end. Logins keeps a budget of failures for each client key, and
// respond puts the method check, the login and the page handler in order. One test measures real
// time, to compare the cost of password checks.
const auto kStart = std::chrono::steady_clock::time_point{} + 1h;

// In order: the time allowed for a request, a connection's lifetime, the answers it may get, and
// the connections held at once.
ConnectionRules rules(unsigned connections = 256) {
    return {10s, 60s, 100, connections};
}

TEST(ConnectionBook, AnAnswerPastTheLifetimeOrTheRequestCountIsTheLast) {
    ConnectionBook book(rules());
    book.opened(7, kStart);
    // Half-second steps put the 100th request at 50 s, inside the 60 s lifetime, so only the count
    // can end the connection.
    for (int i = 1; i < 100; ++i) {
        const auto at = kStart + i * 500ms;
        EXPECT_FALSE(book.asked(7, at)) << i;
        book.answered(7, at);
    }
    EXPECT_TRUE(book.asked(7, kStart + 50s)) << "the 100th answer";

    book.opened(8, kStart);
    // Here the count is far from its limit, so the lifetime alone decides, to the millisecond.
    EXPECT_FALSE(book.asked(8, kStart + 59999ms));
    book.answered(8, kStart + 59999ms);
    EXPECT_TRUE(book.asked(8, kStart + 60s)) << "the first past 60 s";

    EXPECT_TRUE(book.asked(9, kStart)) << "a connection no longer held ends";
}

TEST(ConnectionBook, WhenFullTheIdleOneOpenedFirstGivesWay) {
    ConnectionBook book(rules(3));
    // 1 and 3 idle between requests, 2 in the middle of one.
    for (const int socket : {1, 2, 3}) {
        book.opened(socket, kStart + socket * 1s);
        book.asked(socket, kStart + 5s);
    }
    book.answered(3, kStart + 6s);
    book.answered(1, kStart + 7s);
    // The result is the socket that must go. Connection 3 has been idle longer, since 6 s against
    // 7 s, but 1 was opened earlier, and that is what counts.
    EXPECT_EQ(book.opened(4, kStart + 8s), 1) << "idle, opened first";
    EXPECT_EQ(book.opened(5, kStart + 8s), 3);
    // Connection 2 is in the middle of a request, and 4 and 5 have not yet had an answer, which
    // does not count as idle.
    EXPECT_EQ(book.opened(6, kStart + 8s), 6) << "none idle: the newcomer goes";
    book.closed(2);
    // The newcomer turned away before was not kept, so closing 2 leaves a free place and nobody
    // has to go.
    EXPECT_EQ(book.opened(6, kStart + 9s), std::nullopt);
}

TEST(ConnectionBook, ARequestNotDoneWithinTheLimitIsOverdueOnce) {
    ConnectionBook book(rules());
    book.opened(1, kStart);
    book.opened(2, kStart + 1s);
    book.asked(2, kStart + 2s);
    book.answered(2, kStart + 3s);
    EXPECT_TRUE(book.overdue(kStart + 9999ms).empty());
    EXPECT_EQ(book.overdue(kStart + 10s), std::vector<int>{1});
    EXPECT_TRUE(book.overdue(kStart + 12999ms).empty()) << "1 is forgotten";
    // The limit starts again at each answer: counted from its opening, 2 would have been due at 11
    // s, and from its request at 12 s.
    EXPECT_EQ(book.overdue(kStart + 13s), std::vector<int>{2}) << "10 s from its answer";
}

std::string header(const std::string& credentials) {
    return "Basic " + test::base64(credentials);
}

TEST(BasicCredentials, TheBasicSchemeAndBase64OfUserColonPassword) {
    // The scheme's case and the blanks around the value do not matter, and the first colon splits
    // user from password, so a password may contain colons. Missing, malformed or colonless values
    // give nullopt, which differs from an empty user and password.
    const struct {
        std::string header;
        std::optional<std::pair<std::string, std::string>> credentials;
    } cases[] = {
        {header("prometheus:s3cret"), {{"prometheus", "s3cret"}}},
        {"bAsIc \t" + test::base64("u:p") + " ", {{"u", "p"}}},
        {"Basic dTpw", {{"u", "p"}}},
        {header("u:p:q"), {{"u", "p:q"}}},
        {header(":"), {{"", ""}}},
        {header(std::string("u\0:p", 4)), {{std::string("u\0", 2), "p"}}},
        {header("no colon"), std::nullopt},
        {"Basic", std::nullopt},
        {"Basic ", std::nullopt},
        {"Basicx " + test::base64("u:p"), std::nullopt},
        {"Bearer " + test::base64("u:p"), std::nullopt},
        {"Basic dTp!", std::nullopt},
        {"Basic dTpwx", std::nullopt},
        {"Basic dT pw", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(basicCredentials(c.header), c.credentials) << c.header;
    }
}

TEST(BasicCredentials, AClientIsItsIpv4AddressOrItsIpv6Slash64) {
    const auto v4 = [](const char* text) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        inet_pton(AF_INET, text, &address.sin_addr);
        return clientKey(reinterpret_cast<const sockaddr*>(&address));
    };
    const auto v6 = [](const char* text) {
        sockaddr_in6 address{};
        address.sin6_family = AF_INET6;
        inet_pton(AF_INET6, text, &address.sin6_addr);
        return clientKey(reinterpret_cast<const sockaddr*>(&address));
    };
    EXPECT_EQ(v4("192.0.2.7"), "192.0.2.7");
    // An IPv4 client that arrives on an IPv6 socket shares one key, and so one budget, with its
    // plain IPv4 form.
    EXPECT_EQ(v6("::ffff:192.0.2.7"), "192.0.2.7");
    EXPECT_EQ(v6("2001:db8:1:2:aaaa:bbbb:cccc:dddd"), "2001:db8:1:2::/64");
    // The first four groups are equal and the rest is dropped, so both addresses are one client.
    EXPECT_EQ(v6("2001:db8:1:2::1"), v6("2001:db8:1:2:ffff::9"));
    EXPECT_NE(v6("2001:db8:1:2::1"), v6("2001:db8:1:3::1"));
    EXPECT_EQ(clientKey(nullptr), "");
}

class LoginBudget : public ::testing::Test {
protected:
    // Cost 4 keeps each password check quick. The budgets live in this object, so each test starts
    // with full ones.
    Logins logins{{{"prometheus", test::bcrypt("s3cret", 4)}}};
    const std::string right = header("prometheus:s3cret");
    const std::string wrong = header("prometheus:guess");

    Logins::Verdict check(const std::string& value, const std::string& client,
                          std::chrono::milliseconds at) {
        return logins.check(value, client, kStart + at);
    }
};

TEST_F(LoginBudget, ThreeWrongPasswordsAtOnceThenOneEvery20Seconds) {
    using V = Logins::Verdict;
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(check(wrong, "192.0.2.1", 0ms), V::Refused) << i;
    }
    // Once the budget is spent even the right password is throttled, so the answer does not tell
    // whether a guess was right.
    EXPECT_EQ(check(right, "192.0.2.1", 0ms), V::Throttled) << "not even checked";
    EXPECT_EQ(check(right, "192.0.2.2", 0ms), V::Allowed) << "another address";
    EXPECT_EQ(check(wrong, "192.0.2.1", 19999ms), V::Throttled);
    // The throttled tries before this did not put off the refill, which still comes 20 s after the
    // failures.
    EXPECT_EQ(check(wrong, "192.0.2.1", 20s), V::Refused) << "one more after 20 s";
    EXPECT_EQ(check(right, "192.0.2.1", 20s), V::Throttled);
    EXPECT_EQ(check(right, "192.0.2.1", 40s), V::Allowed);
    EXPECT_EQ(check(right, "192.0.2.1", 40s), V::Allowed) << "a right one costs nothing";
}

TEST_F(LoginBudget, NoCredentialsOrBadOnesCostNothingAndAreRefused) {
    using V = Logins::Verdict;
    // Ten rounds go well past the budget of three, so if any of these cost something, the last
    // check would be throttled.
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(logins.check(std::nullopt, "192.0.2.1", kStart), V::Refused);
        EXPECT_EQ(check("Basic !!", "192.0.2.1", 0ms), V::Refused);
        EXPECT_EQ(check("Bearer abc", "192.0.2.1", 0ms), V::Refused);
    }
    EXPECT_EQ(check(right, "192.0.2.1", 0ms), V::Allowed);
}

// Its memory is bounded: a flood of addresses, each with one failure, pushes out
// those forgiven soonest, never the address that spent its budget.
TEST_F(LoginBudget, AFloodOfAddressesDoesNotFreeAThrottledOne) {
    using V = Logins::Verdict;
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(check(wrong, "192.0.2.1", 0ms), V::Refused);
    }
    // One address more than are kept. Each has a single failure at 1 s, forgiven by 21 s, while
    // the first client's three from 0 s take until 60 s, so it is the last to be pushed out.
    for (std::size_t i = 0; i <= kLoginAddressesKept; ++i) {
        EXPECT_EQ(check(wrong, "other" + std::to_string(i), 1s), V::Refused);
    }
    EXPECT_EQ(check(right, "192.0.2.1", 1s), V::Throttled);
    // Allowed whether or not it was pushed out, since one failure leaves two in its budget.
    EXPECT_EQ(check(right, "other0", 1s), V::Allowed);
}

// An unknown user costs what the costliest real user does: with users at costs 4 and
// 8, an unknown one checked at a fixed cost 10 took 4 times as long as the cost-8 one
// (57 ms against 14 ms), which tells who is a user.
TEST(BasicAuth, AnUnknownUserCostsAsMuchAsTheCostliestUser) {
    const Logins logins({{"cheap", test::bcrypt("a", 4)}, {"dear", test::bcrypt("b", 8)}});
    const auto median = [&](const std::string& user) {
        std::vector<double> took;
        for (int i = 0; i < 7; ++i) {
            const auto start = std::chrono::steady_clock::now();
            EXPECT_FALSE(logins.matches(user, "wrong"));
            took.push_back(
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        }
        // Puts the fourth smallest of the seven times at index 3. The median ignores a few runs
        // slowed by other work on the machine.
        std::nth_element(took.begin(), took.begin() + 3, took.end());
        return took[3];
    };
    const double dear = median("dear");
    const double unknown = median("nobody");
    const double ratio = unknown / dear;
    std::cout << "unknown user " << unknown * 1000 << " ms, cost-8 user " << dear * 1000
              << " ms, ratio " << ratio << "\n";
    // Each step of bcrypt cost doubles the work, so equal costs give a ratio near 1, while
    // checking the unknown user at cost 4 would give about 1/16.
    EXPECT_GT(ratio, 0.5);
    EXPECT_LT(ratio, 2.0);
}

TEST(Respond, AnotherMethodIs405BeforeAnyLoginAndTheLoginBeforeThePage) {
    Logins logins({{"prometheus", test::bcrypt("s3cret", 4)}});
    int pages = 0;
    const HttpHandler handler = [&](std::string_view, std::string_view) {
        ++pages;
        return HttpResponse{200, "text/plain", "page\n"};
    };
    // The cases hold views into this string, so it must outlive them.
    const std::string right = header("prometheus:s3cret");
    const struct {
        const char* method;
        std::optional<std::string_view> authorization;
        int status;
    } cases[] = {
        {"POST", std::nullopt, 405}, {"PUT", right, 405},       {"get", right, 405},
        {"GET", std::nullopt, 401},  {"HEAD", "Basic !!", 401}, {"GET", right, 200},
        {"HEAD", right, 200},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(
            respond({c.method, "/metrics", c.authorization, "192.0.2.1"}, logins, handler, kStart)
                .status,
            c.status)
            << c.method;
    }
    // The handler ran for the two 200 answers alone, HEAD included; a refused request never
    // reaches it.
    EXPECT_EQ(pages, 2);
}

} // namespace
} // namespace serve
