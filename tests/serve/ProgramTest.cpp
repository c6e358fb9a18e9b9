// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "Child.h"
#include "HttpClient.h"

#include "link/PortLock.h"
#include "modulesim/ModuleSimulator.h"
#include "support/Process.h"
#include "support/ScratchDir.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <netinet/in.h>
#include <regex>
#include <sstream>
#include <sys/socket.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace serve {
namespace {

using namespace std::chrono_literals;
using test::eventually;

// Runs the real tmctl-serve executable as a child process and judges it from outside: by exit
// status, output, log lines and HTTP replies. The fixture starts a simulated two-station module on
// a pseudo-terminal and builds a configuration that names that path. One-shot modes run to their
// end through RunProcess; the long-running service starts through serve(), which learns its HTTP
// port from the log. Tests then wait with logged() before they signal the child, rewrite its file
// or scrape /metrics, because the service works at its own pace. The configuration file must be
// written before serve() is called.
constexpr std::chrono::milliseconds kPatience{10000};

// The program against a virtual module on a pseudo-terminal, real time.
class Program : public ::testing::Test {
protected:
    // One further module at address 2 joins the simulator's own at address 1, so both stations
    // that config() lists have something to answer them.
    void SetUp() override {
        modulesim::SimulatorOptions options;
        options.moreModules.resize(1);
        options.moreModules[0].line.address = 2;
        sim = std::make_unique<modulesim::ModuleSimulator>(options);
        ASSERT_TRUE(sim->start(port)) << sim->lastError();
    }

    std::string config(const std::string& name = "a") const {
        return "interval = 0.3\n[[line]]\nname = \"" + name + "\"\nport = \"" + port +
               "\"\ntimeout_ms = 200\n[[line.station]]\naddress = 1\n[[line.station]]\n"
               "address = 2\n";
    }

    // Serves `file` on a port of the system's choice; the port, once it listens.
    int serve() {
        // A log of this run alone: an earlier run's lines would be taken for its own.
        std::remove(errors.c_str());
        // Port 0 in the listen address lets the system pick a free port, so runs side by side
        // cannot collide. The number is then known only from the log.
        child =
            std::make_unique<test::Child>(std::vector<std::string>{TMCTL_SERVE_PROGRAM, "--config",
                                                                   file, "--listen", "127.0.0.1:0"},
                                          dir.path("out"), errors);
        // This local number hides the fixture's member of the same name, which is the module's
        // path. It stays 0 if the service never reports listening, so callers assert a result
        // above 0 before they use it.
        int port = 0;
        eventually(
            [&] {
                std::smatch match;
                const std::string log = test::readFile(errors);
                if (std::regex_search(log, match, std::regex("listening on 127.0.0.1:(\\d+)"))) {
                    port = std::stoi(match[1]);
                }
                return port != 0;
            },
            kPatience);
        return port;
    }

    // Counts the text over the whole log since the last serve(), not only over new lines. A
    // message that start-up has already written once therefore needs times = 2 to prove that a
    // reload wrote it again.
    bool logged(const std::string& text, int times = 1) const {
        return eventually(
            [&] {
                const std::string log = test::readFile(errors);
                int found = 0;
                for (auto at = log.find(text); at != std::string::npos;
                     at = log.find(text, at + 1)) {
                    ++found;
                }
                return found >= times;
            },
            kPatience);
    }

    // The order of these members matters: the paths below are built from dir, so it comes first.
    // Destruction runs the other way, so child goes before the simulator it talks to, and the
    // directory goes last.
    ScratchDir dir;
    const std::string port = dir.path("ttyA");
    const std::string file = dir.path("serve.toml");
    const std::string errors = dir.path("errors");
    std::unique_ptr<modulesim::ModuleSimulator> sim;
    std::unique_ptr<test::Child> child;
};

TEST_F(Program, ABadConfigurationExitsTwoAndOpensNothing) {
    const struct {
        std::string text;
        std::string error;
    } cases[] = {
        {config() + "[[line.station]]\naddress = 248\n",
         ":11: line[1].station[3].address: 248 is outside 1..247"},
        {config() + "[[line]]\nname = \"a\"\nport = \"/dev/ttyB\"\n[[line.station]]\naddress = 1\n",
         ":11: line[2].name: \"a\" is already line 1's name"},
        {"colour = 1\n" + config(), ":1: colour: unknown key"},
    };
    for (const auto& c : cases) {
        test::writeFile(file, c.text);
        // The same fault must give the same words and status in each mode, so a file that --check
        // refuses is also refused when the service starts.
        for (const char* mode : {"--check", "--once", "--listen"}) {
            std::vector<std::string> args{TMCTL_SERVE_PROGRAM, "--config", file, mode};
            if (std::string(mode) == "--listen") {
                // Of the three modes only --listen takes a value. Without one the run would fail
                // on usage and not on the configuration.
                args.push_back("127.0.0.1:0");
            }
            const ProcessRun run = RunProcess(args, kPatience);
            EXPECT_EQ(run.status, 2) << mode;
            EXPECT_EQ(run.errors, "tmctl-serve: " + file + c.error + "\n") << mode;
            EXPECT_EQ(run.output, "") << mode;
        }
    }
    // The simulator counts requests over its whole life, so one check after the loops covers the
    // nine runs together.
    EXPECT_EQ(sim->requestCount(), 0U) << "no port opened";
}

TEST_F(Program, CheckAndOnce) {
    test::writeFile(file, config());
    const ProcessRun check =
        RunProcess({TMCTL_SERVE_PROGRAM, "--config", file, "--check"}, kPatience);
    EXPECT_EQ(check.status, 0) << check.errors;
    // The timings can be worked out by hand. 8N1 sends 10 bits a character, so a gap of 3.5
    // characters at 9600 baud is 35 / 9600 s = 3.646 ms. A station costs an 8-byte request, a
    // 13-byte reply with four registers and one gap, 24.5 characters; two stations make 49
    // characters, 490 / 9600 s = 51.042 ms.
    EXPECT_EQ(check.output, file + ": 1 line\nline a: " + port +
                                ", 9600 8N1, every 0.3 s, reply within 200 ms, gap 3.646 ms, "
                                "shortest round 51.042 ms\n"
                                "  address 1: channels 1, 2, 3, 4\n"
                                "  address 2: channels 1, 2, 3, 4\n");
    // Checked before --once runs, so that the count of 4 below belongs to that run and not to
    // --check.
    EXPECT_EQ(sim->requestCount(), 0U);
    // The same check through tmctl's serve subcommand must print the same bytes, which shows that
    // the arguments and the output pass through unchanged.
    const ProcessRun handedOn =
        RunProcess({TMCTL_PROGRAM, "serve", "--config", file, "--check"}, kPatience);
    EXPECT_EQ(handedOn.status, 0) << handedOn.errors;
    EXPECT_EQ(handedOn.output, check.output) << "tmctl serve is tmctl-serve";

    const ProcessRun once =
        RunProcess({TMCTL_SERVE_PROGRAM, "--config", file, "--once"}, kPatience);
    EXPECT_EQ(once.status, 0) << once.errors;
    EXPECT_NE(once.output.find(
                  "tmconsole_temperature_celsius{line=\"a\",address=\"2\",channel=\"1\"} 25.3\n"),
              std::string::npos)
        << once.output;
    // Two stations with one temperature read and one ID read each make 2 x 2 = 4 requests. A retry
    // or a second round would raise the count.
    EXPECT_EQ(sim->requestCount(), 4U) << "each station once, and its module's ID";
    EXPECT_NE(
        once.output.find("tmconsole_station_info{line=\"a\",address=\"1\",module_id=\"4660\"} 1\n"),
        std::string::npos)
        << once.output;
}

// A password file that other users may read stops the service before it opens
// anything, as a bad configuration does; --check opens the file as the service
// would. Nothing of the password is ever said.
TEST_F(Program, APasswordFileIsCheckedAsTheServiceOpensIt) {
    const std::string secret = "s3cret-Pass";
    const std::string password = dir.path("mqtt.secret");
    test::writeFile(password, secret + "\n");
    // The parameter hides the fixture's file, so the configuration's own path is written
    // this->file. Only the configuration is rewritten here; the password file stays as it is.
    const auto withPassword = [&](const std::string& file) {
        test::writeFile(this->file, config() +
                                        "[mqtt]\nurl = \"mqtt://127.0.0.1:1\"\nusername = "
                                        "\"plant\"\npassword_file = \"" +
                                        file + "\"\n");
    };
    const auto run = [&](const char* mode) {
        std::vector<std::string> args{TMCTL_SERVE_PROGRAM, "--config", file, mode};
        if (std::string(mode) == "--listen") {
            args.push_back("127.0.0.1:0");
        }
        return RunProcess(args, kPatience);
    };
    // systemd sets this variable for services with credentials. It is cleared first so that a
    // value inherited from the environment of the test run cannot decide the results below.
    unsetenv("CREDENTIALS_DIRECTORY");

    withPassword(password);
    // The mode is set outright and not left to the umask, since the expected message quotes 0644.
    ASSERT_EQ(chmod(password.c_str(), 0644), 0);
    for (const char* mode : {"--check", "--once", "--listen"}) {
        const ProcessRun refused = run(mode);
        EXPECT_EQ(refused.status, 2) << mode;
        EXPECT_EQ(refused.errors, "tmctl-serve: " + file + ": mqtt.password_file: password file " +
                                      password +
                                      " has mode 0644: other users may read it; chmod 600 it (or "
                                      "400), or hand it in with LoadCredential=\n")
            << mode;
    }
    EXPECT_EQ(sim->requestCount(), 0U) << "no port opened";

    // Same path and same content, only the mode differs, so acceptance here shows that the
    // refusals above came from the mode alone.
    ASSERT_EQ(chmod(password.c_str(), 0600), 0);
    const ProcessRun taken = run("--check");
    EXPECT_EQ(taken.status, 0) << taken.errors;
    EXPECT_EQ(taken.errors, "");

    withPassword(dir.path("absent.secret"));
    const ProcessRun absent = run("--check");
    EXPECT_EQ(absent.status, 2);
    EXPECT_EQ(absent.errors, "tmctl-serve: mqtt: password file " + dir.path("absent.secret") +
                                 " cannot be read: No such file or directory\n");

    // A bare name without a folder is read as the name of a credential. With no credentials
    // directory, --check cannot open it; it says so on the error stream and still exits 0.
    withPassword("mqtt.secret");
    const ProcessRun outside = run("--check");
    EXPECT_EQ(outside.status, 0) << "only the service has its credentials";
    EXPECT_NE(outside.errors.find("tmctl-serve: not checked: password_file mqtt.secret: a "
                                  "credential's name"),
              std::string::npos)
        << outside.errors;
    // The scratch directory now plays the credentials directory. It holds mqtt.secret with mode
    // 0600, so the same configuration is checked in full and nothing is printed.
    setenv("CREDENTIALS_DIRECTORY", dir.path("").c_str(), 1);
    const ProcessRun inside = run("--check");
    // Cleared directly after the run, before any expectation, so the setting does not reach later
    // tests in this process.
    unsetenv("CREDENTIALS_DIRECTORY");
    EXPECT_EQ(inside.status, 0);
    EXPECT_EQ(inside.errors, "");
    for (const ProcessRun& r : {taken, absent, outside, inside}) {
        EXPECT_EQ((r.output + r.errors).find(secret), std::string::npos);
    }
}

TEST_F(Program, UsageErrorsExitTwo) {
    // In turn: an address without a port, a port above 65535, an unknown option, an option without
    // its value, and two modes at once. The first element names its type because the bare braces
    // after it cannot supply one for the list.
    for (const std::vector<std::string>& args : {std::vector<std::string>{"--listen", "localhost"},
                                                 {"--listen", "127.0.0.1:70000"},
                                                 {"--frobnicate"},
                                                 {"--config"},
                                                 {"--check", "--once"}}) {
        std::vector<std::string> argv{TMCTL_SERVE_PROGRAM};
        argv.insert(argv.end(), args.begin(), args.end());
        const ProcessRun run = RunProcess(argv, kPatience);
        EXPECT_EQ(run.status, 2) << args.front();
        // rfind with position 0 looks only at the start of the text, so this means "begins with".
        // The wording after the prefix is left open.
        EXPECT_EQ(run.errors.rfind("tmctl-serve: ", 0), 0U) << run.errors;
    }
}

// Outside the journal, which stamps lines itself, every line carries its time.
TEST_F(Program, EachLogLineBeginsWithItsTimeOutsideTheJournal) {
    test::writeFile(file, config());
    // systemd sets JOURNAL_STREAM for processes whose output goes to the journal. Clearing it
    // makes the service stamp its lines even when the tests themselves run under systemd.
    unsetenv("JOURNAL_STREAM");
    ASSERT_GT(serve(), 0) << test::readFile(errors);
    ASSERT_TRUE(logged("first round: 2 of 2 stations answered"));
    std::istringstream log(test::readFile(errors));
    int lines = 0;
    for (std::string line; std::getline(log, line); ++lines) {
        // Date, time to the millisecond and UTC offset, then one space and a character that is no
        // space, so a stamp with an empty message fails too.
        EXPECT_TRUE(std::regex_search(
            line, std::regex(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}[+-]\d\d:\d\d \S)")))
            << line;
    }
    EXPECT_GE(lines, 4) << "loaded, listening, the port open, the first round";
}

TEST_F(Program, SigtermOrSigintStopsItWithinASecondAndThePortIsFreed) {
    test::writeFile(file, config());
    // The second pass starts a new service on the same module path, so it also depends on the
    // first having let the port go.
    for (const int signal : {SIGTERM, SIGINT}) {
        ASSERT_GT(serve(), 0) << test::readFile(errors);
        // Waiting for the first round means the signal arrives while the line is open and being
        // polled, not during start-up.
        ASSERT_TRUE(logged("first round: 2 of 2 stations answered"));
        child->signal(signal);
        EXPECT_EQ(child->waitExit(1000ms), 0) << strsignal(signal);
        // access() fails once the lock file no longer exists, which is the result wanted here.
        EXPECT_NE(access(links::portLockPath(port).c_str(), F_OK), 0) << "the port's lock is gone";
    }
}

TEST_F(Program, SighupWithABrokenFileKeepsTheOldConfiguration) {
    test::writeFile(file, config("a"));
    const int http = serve();
    ASSERT_GT(http, 0) << test::readFile(errors);
    ASSERT_TRUE(logged("first round: 2 of 2 stations answered"));

    // The line name changes to b along with the broken last line, so a service that wrongly took
    // the file would show line b in /metrics and not a.
    test::writeFile(file, config("b") + "address = \n");
    child->signal(SIGHUP);
    ASSERT_TRUE(logged("configuration not loaded, the running one stays: " + file + ":"));
    const auto kept = test::httpRequest(http, "GET", "/metrics");
    EXPECT_NE(kept.body.find("tmconsole_station_up{line=\"a\",address=\"2\"} 1"), std::string::npos)
        << kept.body;

    test::writeFile(file, config("b"));
    child->signal(SIGHUP);
    // Two occurrences, because start-up logged the same sentence for the same path.
    ASSERT_TRUE(logged("configuration " + file + " loaded", 2));
    // Polled, because the new line has yet to open its port and get an answer when the load is
    // logged. The HTTP port is still the one found at start-up.
    ASSERT_TRUE(eventually(
        [&] {
            return test::httpRequest(http, "GET", "/metrics")
                       .body.find("tmconsole_station_up{line=\"b\",address=\"2\"} 1") !=
                   std::string::npos;
        },
        kPatience));
    child->signal(SIGTERM);
    EXPECT_EQ(child->waitExit(kPatience), 0);
}

// Each file a careless hand (or a copy gone wrong) may leave as the configuration:
// refused by --check with its name and why, and on SIGHUP the running lines stay
// served; none crashes the service or holds it (a FIFO with no writer would).
TEST_F(Program, HostileFilesAreRefusedByCheckAndOnReloadTheRunningLinesStay) {
    const std::string password = dir.path("mqtt.secret");
    const std::string fifo = dir.path("ca.fifo");
    // The old entry goes first. mkfifo, symlink and mkdir fail on a name that exists, and writing
    // through a leftover link or FIFO would hit the device or block. remove_all removes a link
    // itself, not its target.
    const auto replace = [&](const std::function<void()>& make) {
        std::filesystem::remove_all(file);
        make();
    };
    // Returns a maker to be run later in the loop. The content is captured by value because the
    // parameter is gone by then.
    const auto text = [&](const std::string& content) {
        return [&, content] { test::writeFile(file, content); };
    };
    const struct {
        const char* what;
        std::function<void()> make;
        std::string error; // after the file's name
    } cases[] = {
        {"a Latin-1 name", text(config("b") + "name = 'K\xfchlraum'\n"),
         ":10: not UTF-8 (byte 0xFC); save the file as UTF-8"},
        {"7,000 levels",
         text(config("b") + "x = " + std::string(7000, '[') + std::string(7000, ']')),
         ":10: arrays and inline tables nest deeper than 32 levels"},
        {"over 1 MiB", text(config("b") + std::string(1024 * 1024, '#')),
         ": is larger than 1 MiB, more than such a file holds; refused"},
        {"a FIFO", [&] { ASSERT_EQ(mkfifo(file.c_str(), 0600), 0); },
         ": is a FIFO, not a regular file; refused"},
        {"/dev/zero", [&] { ASSERT_EQ(symlink("/dev/zero", file.c_str()), 0); },
         ": is a device, not a regular file; refused"},
        {"a folder", [&] { ASSERT_EQ(mkdir(file.c_str(), 0700), 0); },
         ": is a folder, not a regular file; refused"},
        {"a password with a trailing space",
         [&] {
             test::writeFile(password, "s3cret \n");
             // Owner-only mode, so that the file gets past the check on permissions and is refused
             // for its content.
             ASSERT_EQ(chmod(password.c_str(), 0600), 0);
             test::writeFile(file, config("b") +
                                       "[mqtt]\nurl = \"mqtt://127.0.0.1:1\"\n"
                                       "username = \"plant\"\npassword_file = \"" +
                                       password + "\"\n");
         },
         ": mqtt.password_file: password file " + password +
             " begins or ends its first line with a space or tab"},
        {"a FIFO as the broker's CA",
         [&] {
             std::filesystem::remove(fifo);
             ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
             test::writeFile(file, config("b") +
                                       "[mqtt]\nurl = \"mqtts://127.0.0.1:1\"\n"
                                       "ca_file = \"" +
                                       fifo + "\"\n");
         },
         ": mqtt.ca_file: " + fifo + ": is a FIFO, not a regular file; refused"},
    };
    test::writeFile(file, config("a"));
    const int http = serve();
    ASSERT_GT(http, 0) << test::readFile(errors);
    ASSERT_TRUE(logged("first round: 2 of 2 stations answered"));
    for (const auto& c : cases) {
        replace(c.make);
        const ProcessRun check =
            RunProcess({TMCTL_SERVE_PROGRAM, "--config", file, "--check"}, kPatience);
        EXPECT_EQ(check.status, 2) << c.what;
        EXPECT_EQ(check.errors.rfind("tmctl-serve: " + file + c.error, 0), 0U)
            << c.what << ": " << check.errors;
        // The first newline is also the last character, so the refusal is a single line.
        EXPECT_EQ(check.errors.find('\n'), check.errors.size() - 1) << c.what << ": one line";

        child->signal(SIGHUP);
        // Each case has its own message, so one occurrence is enough although the log keeps
        // growing through the loop.
        EXPECT_TRUE(logged("configuration not loaded, the running one stays: " + file + c.error))
            << c.what << ":\n"
            << test::readFile(errors);
        // An answer shows that the service is alive and not held up by the file, and line a in it
        // shows that the old configuration still runs.
        const auto kept = test::httpRequest(http, "GET", "/metrics");
        EXPECT_NE(kept.body.find("tmconsole_station_up{line=\"a\",address=\"2\"} 1"),
                  std::string::npos)
            << c.what << ":\n"
            << kept.body;
    }
    replace(text(config("b")));
    child->signal(SIGHUP);
    ASSERT_TRUE(logged("configuration " + file + " loaded", 2)) << "a good file is taken again";
    child->signal(SIGTERM);
    EXPECT_EQ(child->waitExit(kPatience), 0);
}

// A one-client device server already in use: it accepts each connection and
// closes it at once. The line is not "back" for a connection alone, is tried
// ever less often, and says so once.
TEST_F(Program, AGatewayThatAcceptsAndClosesLogsOnce) {
    // SOCK_CLOEXEC closes the listener on exec, so the service started below does not inherit it.
    const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(listen(listener, 16), 0);
    // The address was bound with port 0, so the number the system chose has to be read back before
    // the configuration can name it.
    getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
    std::atomic<int> accepted{0};
    std::thread gateway([&] {
        // The loop ends when accept() fails, which the shutdown of the listener brings about.
        for (int fd; (fd = accept(listener, nullptr, nullptr)) >= 0;) {
            ++accepted;
            close(fd);
        }
    });
    const std::string gatewayPort = "tcp://127.0.0.1:" + std::to_string(ntohs(address.sin_port));
    test::writeFile(file, "interval = 0.2\n[[line]]\nname = \"g\"\nport = \"" + gatewayPort +
                              "\"\ntimeout_ms = 200\n[[line.station]]\naddress = 1\n");
    ASSERT_GT(serve(), 0) << test::readFile(errors);
    // A fixed wait, since the test is about what does not happen. Ten seconds hold about 50 rounds
    // of 0.2 s; with waits of 1, 2 and 4 s, tries fall near 0, 1, 3 and 7 s, well under the 10
    // allowed.
    std::this_thread::sleep_for(10s);
    child->signal(SIGTERM);
    EXPECT_EQ(child->waitExit(kPatience), 0);
    // On Linux, shutdown wakes a thread blocked in accept(); without it the join below could wait
    // forever.
    shutdown(listener, SHUT_RDWR);
    close(listener);
    gateway.join();
    const std::string log = test::readFile(errors);
    int lines = 0;
    for (auto at = log.find("line g:"); at != std::string::npos; at = log.find("line g:", at + 1)) {
        ++lines;
    }
    EXPECT_LE(lines, 2) << "open, then lost once:\n" << log;
    EXPECT_EQ(log.find(" back "), std::string::npos) << log;
    EXPECT_LE(accepted.load(), 10) << "tried after 1, 2, 4 ... s, not every 0.2 s round";
}

TEST_F(Program, APortThatVanishesIsOpenedAgainWhenItReturns) {
    test::writeFile(file, config());
    const int http = serve();
    ASSERT_GT(http, 0) << test::readFile(errors);
    ASSERT_TRUE(logged("first round: 2 of 2 stations answered"));
    sim->stop();
    ASSERT_TRUE(logged("line a: port lost: "));
    const auto down = test::httpRequest(http, "GET", "/metrics");
    EXPECT_NE(down.body.find("tmconsole_line_up{line=\"a\"} 0"), std::string::npos);
    // The opening brace limits the search to samples with labels; a HELP or TYPE line naming the
    // metric would not match.
    EXPECT_EQ(down.body.find("tmconsole_temperature_celsius{"), std::string::npos)
        << "nothing stands from a lost port";

    // The same path as before, so the service finds the port again without a change to its
    // configuration.
    ASSERT_TRUE(sim->start(port)) << sim->lastError();
    ASSERT_TRUE(logged("line a: port " + port + " back"));
    ASSERT_TRUE(eventually(
        [&] {
            return test::httpRequest(http, "GET", "/metrics")
                       .body.find("tmconsole_temperature_celsius{line=\"a\",address=\"1\","
                                  "channel=\"1\"} 25.3") != std::string::npos;
        },
        kPatience));
}

} // namespace
} // namespace serve
