// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "Child.h"

#include "support/FakeGateway.h"
#include "support/ScratchDir.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

// `tmctl serve` stopped and reloaded while its line is stuck where the link waits
// longest: in a connect to a gateway that never accepts, and in a name lookup that
// the plant's name server never answers. systemd gives a stop 5 s.
namespace serve {
namespace {

using namespace std::chrono_literals;
using test::eventually;

constexpr std::chrono::milliseconds kPatience{10000};
constexpr std::chrono::milliseconds kStopWithin{1500};
constexpr std::chrono::milliseconds kReloadWithin{1000};
// Within the link's 3.5 s patience of the line's first try.
constexpr std::chrono::milliseconds kInsideTheWait{500};

// A name server on a loopback address that takes queries and never answers.
constexpr const char* kDeafNameServer = "127.0.0.77";

class StuckLine : public ::testing::Test {
protected:
    std::string config(const std::string& port, double interval) const {
        return "interval = " + std::to_string(interval) + "\n[[line]]\nname = \"g\"\nport = \"" +
               port + "\"\ntimeout_ms = 200\n[[line.station]]\naddress = 1\n";
    }

    int count(const std::string& text) const {
        const std::string log = test::readFile(errors);
        int found = 0;
        for (auto at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) {
            ++found;
        }
        return found;
    }

    // `tmctl serve` (through `prefix`) on a line whose every try hangs; a reload
    // that changes the line, then a stop, each while the line is inside its wait.
    void reloadAndStop(const std::vector<std::string>& prefix, const std::string& port) {
        test::writeFile(file, config(port, 1));
        std::vector<std::string> argv = prefix;
        for (const std::string arg :
             {TMCTL_PROGRAM, "serve", "--config", file.c_str(), "--listen", "127.0.0.1:0"}) {
            argv.push_back(arg);
        }
        test::Child child(argv, dir.path("out"), errors);
        ASSERT_TRUE(eventually([&] { return count("listening on 127.0.0.1:") == 1; }, kPatience))
            << test::readFile(errors);

        std::this_thread::sleep_for(kInsideTheWait);
        test::writeFile(file, config(port, 2));
        const auto hup = std::chrono::steady_clock::now();
        child.signal(SIGHUP);
        ASSERT_TRUE(
            eventually([&] { return count("configuration " + file + " loaded") == 2; }, kPatience))
            << test::readFile(errors);
        const auto reload = std::chrono::steady_clock::now() - hup;

        std::this_thread::sleep_for(kInsideTheWait);
        EXPECT_EQ(count("line g:"), 0) << "each try still hung, and the one that the reload "
                                          "stopped said nothing:\n"
                                       << test::readFile(errors);
        const auto term = std::chrono::steady_clock::now();
        child.signal(SIGTERM);
        EXPECT_EQ(child.waitExit(kPatience), 0) << test::readFile(errors);
        const auto stop = std::chrono::steady_clock::now() - term;

        const auto ms = [](auto time) {
            return std::chrono::duration_cast<std::chrono::milliseconds>(time).count();
        };
        RecordProperty("reload_ms", std::to_string(ms(reload)));
        RecordProperty("stop_ms", std::to_string(ms(stop)));
        EXPECT_LT(reload, kReloadWithin) << ms(reload) << " ms";
        EXPECT_LT(stop, kStopWithin) << ms(stop) << " ms";
        EXPECT_EQ(count("reload: line g changed"), 1) << test::readFile(errors);
    }

    ScratchDir dir;
    const std::string file = dir.path("serve.toml");
    const std::string errors = dir.path("errors");
};

TEST_F(StuckLine, StopAndReloadDuringAHungConnect) {
    const DeafListener deaf;
    reloadAndStop({}, "tcp://127.0.0.1:" + std::to_string(deaf.port()));
}

// Under systemd's watchdog (1 s here) the service says WATCHDOG=1 all along while
// its line waits on a connect that never ends: each try is bounded by the link's
// patience, so the line's thread is not stuck.
TEST_F(StuckLine, TheWatchdogIsToldWhileTheLineWaitsWithinItsBound) {
    const DeafListener deaf;
    test::writeFile(file, config("tcp://127.0.0.1:" + std::to_string(deaf.port()), 1));
    const std::string path = dir.path("notify");
    const int systemd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    path.copy(address.sun_path, path.size());
    ASSERT_EQ(bind(systemd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    setenv("NOTIFY_SOCKET", path.c_str(), 1);
    setenv("WATCHDOG_USEC", "1000000", 1);
    test::Child child({TMCTL_SERVE_PROGRAM, "--config", file, "--listen", "127.0.0.1:0"},
                      dir.path("out"), errors);
    unsetenv("NOTIFY_SOCKET");
    unsetenv("WATCHDOG_USEC");

    int pings = 0;
    const auto end = std::chrono::steady_clock::now() + 5s;
    while (std::chrono::steady_clock::now() < end) {
        char state[64] = {};
        if (recv(systemd, state, sizeof state - 1, MSG_DONTWAIT) > 0) {
            pings += std::string(state) == "WATCHDOG=1" ? 1 : 0;
        } else {
            std::this_thread::sleep_for(20ms);
        }
    }
    EXPECT_GE(pings, 8) << "twice a second for 5 s, the line's first try included";
    EXPECT_GE(count("line g: port not open"), 1) << "the tries went on meanwhile";
    EXPECT_EQ(count("watchdog:"), 0) << test::readFile(errors);
    child.signal(SIGTERM);
    EXPECT_EQ(child.waitExit(kPatience), 0);
    close(systemd);
}

// The service alone sees the deaf name server: its own mount namespace, in which
// /etc/resolv.conf is a file of the test's.
TEST_F(StuckLine, StopAndReloadDuringAHungNameLookup) {
    const int server = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(53);
    inet_pton(AF_INET, kDeafNameServer, &address.sin_addr);
    if (bind(server, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        const std::string why = std::strerror(errno);
        close(server);
        GTEST_SKIP() << "no name server can listen on " << kDeafNameServer << ":53 here (" << why
                     << "; root is needed)";
    }
    const std::string resolv = dir.path("resolv.conf");
    test::writeFile(resolv, std::string("nameserver ") + kDeafNameServer +
                                "\noptions timeout:30 attempts:1\n");
    const std::vector<std::string> inNamespace{
        "unshare", "--mount", "sh", "-c", "mount --bind \"$0\" /etc/resolv.conf && exec \"$@\"",
        resolv};
    const std::string probe = "unshare --mount sh -c 'mount --bind \"$0\" /etc/resolv.conf' " +
                              resolv + " >/dev/null 2>&1";
    if (std::system(probe.c_str()) != 0) {
        close(server);
        GTEST_SKIP() << "no private mount namespace with its own /etc/resolv.conf can be made "
                        "here (unshare --mount and mount --bind need root)";
    }
    reloadAndStop(inNamespace, "tcp://gateway.plant.example:502");
    char query[512];
    EXPECT_GT(recv(server, query, sizeof query, MSG_DONTWAIT), 0)
        << "the service asked the deaf name server";
    close(server);
}

} // namespace
} // namespace serve
