// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "HttpClient.h"

#include "serve/Notify.h"
#include "serve/http/Http.h"
#include "serve/http/Pages.h"
#include "support/ScratchDir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <tuple>
#include <unistd.h>

namespace serve {
namespace {

using namespace std::chrono_literals;

// One line with one station, both up. The names hold <, > and & so that a page which forgets to
// escape them is caught. Temperatures are in tenths of a degree: 253 is 25.3, -15 is -1.5 and 1000
// is 100.0, while nullopt stands for a sensor error. The last success is a fixed moment, so a test
// sets the age shown by its choice of `now`.
std::vector<LineStatus> oneStation() {
    LineConfig line{"hall<1>", "/dev/ttyA", {}, 1s, {}, {}, {StationConfig{1, "oven & co", {}}}};
    LineStatus status = initialStatus(line);
    status.up = true;
    status.stations[0].up = true;
    status.stations[0].temperatures = Temperatures{253, -15, std::nullopt, 1000};
    status.stations[0].lastSuccess = std::chrono::system_clock::from_time_t(1800000000);
    return {status};
}

TEST(Pages, RoutesByMethodAndPath) {
    const auto now = std::chrono::system_clock::from_time_t(1800000000);
    // The method is judged before the path, so DELETE on an unknown path is 405 and not 404. Paths
    // must match exactly: "/metrics/" is not "/metrics". HEAD gets the status and type of GET.
    const struct {
        const char* method;
        const char* path;
        int status;
        const char* type;
    } cases[] = {
        {"GET", "/metrics", 200, "text/plain; version=0.0.4; charset=utf-8"},
        {"HEAD", "/metrics", 200, "text/plain; version=0.0.4; charset=utf-8"},
        {"GET", "/", 200, "text/html; charset=utf-8"},
        {"GET", "/metrics/", 404, "text/plain; charset=utf-8"},
        {"GET", "/index.html", 404, "text/plain; charset=utf-8"},
        {"POST", "/metrics", 405, "text/plain; charset=utf-8"},
        {"PUT", "/", 405, "text/plain; charset=utf-8"},
        {"DELETE", "/nowhere", 405, "text/plain; charset=utf-8"},
    };
    for (const auto& c : cases) {
        const HttpResponse response = route(c.method, c.path, oneStation(), "1.0", now);
        EXPECT_EQ(response.status, c.status) << c.method << " " << c.path;
        EXPECT_EQ(response.contentType, c.type) << c.method << " " << c.path;
    }
}

TEST(Pages, StatusPageShowsValuesTheirAgeAndEscapesNames) {
    // 2.5 s after the last success in oneStation(), which is the "2.5 s ago" looked for below.
    const auto now = std::chrono::system_clock::from_time_t(1800000000) + 2500ms;
    const std::string page = statusPage(oneStation(), "1.0", now);
    for (const char* part : {"hall&lt;1&gt;", "oven &amp; co", "<td>up</td>", "25.3 &#8451;",
                             "-1.5 &#8451;", "sensor error", "2.5 s ago"}) {
        EXPECT_NE(page.find(part), std::string::npos) << part;
    }
}

TEST(Pages, StatusPageShowsTheBrokerItsStateSinceWhenAndItsLastError) {
    const auto now = std::chrono::system_clock::from_time_t(1800000000);
    // Called without the broker argument, which leaves the whole part out.
    EXPECT_EQ(statusPage(oneStation(), "1.0", now).find("MQTT"), std::string::npos)
        << "no broker configured, no part";
    // The rows are a broker that cannot be reached, one that is connected but still shows its last
    // error, with the text escaped, and one with neither a time nor an error, where "since" is
    // dropped and the error reads "none". Ages come from `now` minus the time given: 40 s becomes
    // "40.0 s ago".
    const struct {
        MqttStatus mqtt;
        std::string part;
    } cases[] = {
        {{false, 0, "mqtts://localhost:18999", now - 40s,
          "cannot reach mqtts://localhost:18999: Connection refused"},
         "<h2>MQTT &mdash; mqtts://localhost:18999: not connected since 40.0 s ago</h2>\n"
         "<p>last error: cannot reach mqtts://localhost:18999: Connection refused</p>"},
        {{true, 0, "mqtt://b:1883", now - 2s, "a <fault>"},
         "<h2>MQTT &mdash; mqtt://b:1883: connected since 2.0 s ago</h2>\n"
         "<p>last error: a &lt;fault&gt;</p>"},
        {{false, 0, "mqtt://b:1883", std::nullopt, ""},
         "<h2>MQTT &mdash; mqtt://b:1883: not connected</h2>\n<p>last error: none</p>"},
    };
    for (const auto& c : cases) {
        const std::string page = statusPage(oneStation(), "1.0", now, c.mqtt);
        EXPECT_NE(page.find(c.part), std::string::npos) << page;
    }
}

// A reading outside the valid range is no value, but no sensor error either: the
// module reported none.
TEST(Pages, StatusPageTellsAReadingOutOfRangeFromASensorError) {
    std::vector<LineStatus> lines = oneStation();
    StationStatus& station = lines[0].stations[0];
    // In tenths as well: from -50.0 to 400.0 degrees. Of the readings below 32767 lies outside,
    // while 253 and 1000 lie within.
    station.config.valid = ValidRange{-500, 4000};
    // The reading goes in through takeReading and not by assignment as in oneStation(), since the
    // range has to be applied to it.
    takeReading(station, Temperatures{253, 32767, std::nullopt, 1000});
    const std::string page = statusPage(lines, "1.0", std::chrono::system_clock::now());
    // The four cells are looked for as one string, so each text must stand in its own channel's
    // place and not just somewhere on the page.
    EXPECT_NE(page.find("<td>25.3 &#8451;</td><td>out of the valid range</td><td>sensor "
                        "error</td><td>100.0 &#8451;</td>"),
              std::string::npos)
        << page;
}

// The server on a real socket: what a scraper and a browser get.
TEST(Http, AnswersOnLoopbackFromItsOwnThread) {
    // The handler makes its data anew for each request and captures nothing, so it shares no state
    // with the test's thread.
    HttpServer server({"127.0.0.1", 0}, [](std::string_view method, std::string_view path) {
        return route(method, path, oneStation(), "1.0", std::chrono::system_clock::now());
    });
    ASSERT_GT(server.port(), 0);
    const auto metrics = test::httpRequest(server.port(), "GET", "/metrics");
    EXPECT_EQ(metrics.status, 200);
    // The name stands here as it is: the metrics are plain text, and the HTML escapes of the
    // status page would change the label.
    EXPECT_NE(metrics.body.find("tmconsole_temperature_celsius{line=\"hall<1>\""),
              std::string::npos);
    const auto head = test::httpRequest(server.port(), "HEAD", "/metrics");
    EXPECT_EQ(head.status, 200);
    // The handler treats HEAD like GET, yet no body may reach the client.
    EXPECT_EQ(head.body, "");
    // Whatever the body: one left unread once got an empty reply.
    for (const auto& [method, headers, body] :
         {std::tuple<std::string, std::string, std::string>{"POST", "", ""},
          {"POST", "Content-Length: 5\r\n", "hello"},
          {"PUT", "Content-Length: 100000\r\n", std::string(100000, 'x')},
          {"DELETE", "Transfer-Encoding: chunked\r\n", "5\r\nhello\r\n0\r\n\r\n"},
          {"OPTIONS", "Expect: 100-continue\r\nContent-Length: 3\r\n", ""}}) {
        // The requests carry no body, a short one, one of 100,000 bytes, a chunked one, and one
        // that announces 3 bytes but holds them back until told to continue. Each must get its
        // 405, so the server may not wait for the body in the last case.
        const auto refused = test::httpRequest(server.port(), method, "/metrics", headers, body);
        EXPECT_EQ(refused.status, 405) << method << " " << headers;
        // A 405 has to name the methods that are allowed.
        EXPECT_NE(refused.head.find("Allow: GET, HEAD"), std::string::npos) << refused.head;
    }
    EXPECT_EQ(test::httpRequest(server.port(), "GET", "/favicon.ico").status, 404);
}

// A page is sent from the memory it was written in, and that memory writes the next.
TEST(Http, ABodyIsSentWhereItWasWrittenAndComesBackOnceSent) {
    // Declared before the server, which is handed a pointer to it, so that the pool outlives the
    // server.
    BodyPool pool;
    std::vector<const void*> written;
    HttpServer server(
        {"127.0.0.1", 0},
        [&](std::string_view, std::string_view) {
            std::string body = pool.take();
            // 300 KiB is far more than a string keeps inside itself, so the text is on the heap
            // and moving the string hands over that memory instead of copying it.
            body.append(300 * 1024, 'a');
            // The number of pages written before, so the three bodies end in 0, 1 and 2 and an old
            // page sent again would show.
            body += std::to_string(written.size());
            // Noted after the last append, as an append may move the text to other memory.
            written.push_back(body.data());
            return HttpResponse{200, "text/plain", std::move(body)};
        },
        {}, {}, nullptr, &pool);
    for (int i = 0; i < 3; ++i) {
        const auto reply = test::httpRequest(server.port(), "GET", "/");
        ASSERT_EQ(reply.status, 200);
        EXPECT_EQ(reply.body, std::string(300 * 1024, 'a') + std::to_string(i));
        // The library lets go of the body when it closes the connection, which may come
        // just after the reader's end.
        std::string back;
        // Up to 200 tries 10 ms apart, 2 s in all. The capacity tells the returned body from the
        // small string taken while the pool has nothing to give.
        for (int wait = 0; wait < 200 && (back = pool.take()).capacity() < 300 * 1024; ++wait) {
            std::this_thread::sleep_for(10ms);
        }
        // Must hold before written.back() is used, and shows that the handler ran once for each
        // request.
        ASSERT_EQ(written.size(), static_cast<std::size_t>(i + 1));
        EXPECT_EQ(static_cast<const void*>(back.data()), written.back()) << i;
        // Handed back so that the handler's next take() gets this memory. Kept here, it would
        // force the next page into new memory and fail the comparisons at the end.
        pool.give(std::move(back));
    }
    EXPECT_EQ(written[1], written[0]);
    EXPECT_EQ(written[2], written[0]);
}

TEST(Http, AnAddressInUseIsAnError) {
    // Stays alive through the next check and so keeps its port taken.
    HttpServer first({"127.0.0.1", 0}, [](auto, auto) { return HttpResponse{}; });
    EXPECT_THROW(HttpServer({"127.0.0.1", first.port()}, [](auto, auto) { return HttpResponse{}; }),
                 HttpError);
    // The top-level domain "invalid" is reserved and never resolves, so the lookup fails on any
    // network.
    EXPECT_THROW(HttpServer({"no.such.host.invalid", 0}, [](auto, auto) { return HttpResponse{}; }),
                 HttpError);
}

// A listen name is found by the resolver the server is given, and what that
// resolver says of an unknown name reaches the message.
TEST(Http, AListenNameIsFoundByTheResolverGiven) {
    std::vector<std::string> asked;
    HttpSettings settings;
    // Knows a single name and passes the port on as it came. For any other it returns no addresses
    // and puts the reason in `error`.
    settings.resolver = [&asked](const std::string& host, std::uint16_t port, std::string& error) {
        asked.push_back(host);
        if (host == "monitor.plant.example") {
            return links::sockets::resolveNumeric("127.0.0.1", port);
        }
        error = "no such name in the plant";
        return std::vector<links::sockets::Address>{};
    };
    const HttpServer server(
        {"monitor.plant.example", 0},
        [](auto, auto) {
            return HttpResponse{200, "text/plain", "here"};
        },
        settings);
    // The answer shows that the server listens on the address the resolver gave, since the name
    // itself exists nowhere else.
    EXPECT_EQ(test::httpRequest(server.port(), "GET", "/").body, "here");
    // A try block and not EXPECT_THROW, because the message is checked too.
    try {
        HttpServer(
            {"elsewhere.plant.example", 0}, [](auto, auto) { return HttpResponse{}; }, settings);
        ADD_FAILURE() << "an unknown name was listened on";
    } catch (const HttpError& error) {
        EXPECT_NE(std::string(error.what()).find("no such name in the plant"), std::string::npos)
            << error.what();
    }
    // Each name was asked for once, and in this order; a second lookup would add an entry.
    EXPECT_EQ(asked,
              (std::vector<std::string>{"monitor.plant.example", "elsewhere.plant.example"}));
}

// systemd's side of the notify socket: one datagram per state.
TEST(Notify, SendsOneDatagramToTheNotifySocket) {
    ScratchDir dir;
    const std::string path = dir.path("notify");
    // A datagram socket keeps messages apart, so one recv returns one whole state and never two
    // run together.
    const int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    // Zeroed, so that the path copied in below, which comes without its terminator, is still
    // followed by a null.
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    path.copy(address.sun_path, path.size());
    // The socket has to exist under its path before the notification is sent, or there is nothing
    // to send to.
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);

    setenv("NOTIFY_SOCKET", path.c_str(), 1);
    EXPECT_TRUE(notifySystemd("READY=1"));
    char got[64] = {};
    // The 7 characters of "READY=1", so no terminating null is sent. The zeroed buffer supplies
    // the one that the string comparison needs.
    EXPECT_EQ(recv(fd, got, sizeof got, 0), 7);
    EXPECT_STREQ(got, "READY=1");
    // Without the variable there is nobody to notify, and the function reports false.
    unsetenv("NOTIFY_SOCKET");
    EXPECT_FALSE(notifySystemd("READY=1")) << "not under systemd";
    close(fd);

    // In microseconds, so 20 s. With no WATCHDOG_PID set, the interval counts for this process.
    setenv("WATCHDOG_USEC", "20000000", 1);
    EXPECT_EQ(watchdogInterval(), std::chrono::microseconds(20000000));
    // A process id that is not the test's own, so the interval must be ignored although it is
    // still set.
    setenv("WATCHDOG_PID", "1", 1);
    EXPECT_EQ(watchdogInterval(), std::nullopt) << "meant for another process";
    // The environment belongs to the whole process, so both variables are removed before other
    // tests run.
    unsetenv("WATCHDOG_PID");
    unsetenv("WATCHDOG_USEC");
    EXPECT_EQ(watchdogInterval(), std::nullopt);
}

} // namespace
} // namespace serve
