// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

// Each tmctl job run on the serial port that the service holds: tmctl goes through
// the service's share by itself, and the service's rounds go on meanwhile.
#include "Child.h"
#include "HttpClient.h"

#include "Modules.h"
#include "modulesim/ModuleSimulator.h"
#include "support/Process.h"
#include "support/ScratchDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <regex>
#include <sstream>
#include <thread>

namespace serve {
namespace {

using namespace std::chrono_literals;
using test::eventually;

// Runs the real tmctl program against a simulated line while a tmctl-serve process polls that
// line, and checks what tmctl prints and that polling continues. The fixture starts the simulator,
// then the service, and waits until the service's log shows its HTTP port, its share and its first
// round; only then does a test body run. The tests reach the share through tmctl alone and watch
// the service from outside, by its log and its metrics page. The constant bounds the waits for
// start and exit and each run of tmctl.
constexpr std::chrono::milliseconds kPatience{30000};

struct Job {
    // Becomes the last part of the test's name, so it must be unique among the jobs and free of
    // spaces and punctuation, which GoogleTest refuses there.
    const char* name;
    // Each run in turn; "{port}" and "{dir}" are replaced.
    std::vector<std::vector<std::string>> runs;
    // What the last run prints on standard output.
    std::vector<std::string> printed;
    // What it says on standard error, besides the way it went.
    std::vector<std::string> said;
    // A new module at the factory address 1 beside station 2; find's broadcast
    // probe wants the line to itself.
    bool newModule = true;
};

// Line "bench": station 2 polled each second, and a new module at the factory
// address 1, which the service does not poll, when wanted.
class ShareBench : public ::testing::Test {
protected:
    // Called from SetUp and not from a constructor, where an override in a derived fixture would
    // not yet be in force.
    virtual bool newModule() const { return true; }

    void SetUp() override {
        modulesim::SimulatorOptions bench;
        // Temperatures are in tenths of a degree: 253 is printed as 25.3, -15 as -1.5 and 1000 as
        // 100.0.
        bench.module = ::test::moduleAt(2, {253, -15, 0, 1000});
        bench.module.randomId = 4242;
        if (newModule()) {
            bench.moreModules.push_back(::test::moduleAt(1, {200, 210, 220, 230}));
            bench.moreModules.back().randomId = 101;
        }
        line = std::make_unique<modulesim::ModuleSimulator>(bench);
        ASSERT_TRUE(line->start(port())) << line->lastError();
        // Port 0 lets the system pick free ports, so that test runs side by side do not collide.
        // The HTTP port is read back from the log; the share's is not needed here, since tmctl is
        // given the serial port only.
        test::writeFile(dir.path("serve.toml"),
                        "interval = 1.0\n[[line]]\nname = \"bench\"\nport = \"" + port() +
                            "\"\nshare = \"127.0.0.1:0\"\n[[line.station]]\naddress = 2\n");
        service = std::make_unique<test::Child>(
            std::vector<std::string>{TMCTL_SERVE_PROGRAM, "--config", dir.path("serve.toml"),
                                     "--listen", "127.0.0.1:0"},
            dir.path("serve.out"), dir.path("serve.err"));
        ASSERT_TRUE(eventually(
            [&] {
                const std::string log = errors();
                std::smatch match;
                // The digit before " listening on" keeps the share's own line, "share listening
                // on", from being taken for the HTTP port.
                if (std::regex_search(log, match,
                                      std::regex("\\d listening on 127.0.0.1:(\\d+)"))) {
                    httpPort = std::stoi(match[1]);
                }
                // All three must be in the log: the metrics need the HTTP port, tmctl needs the
                // share, and the first round shows that the service has the line.
                return httpPort != 0 &&
                       log.find("line bench: share listening on") != std::string::npos &&
                       log.find("line bench: first round") != std::string::npos;
            },
            kPatience))
            << errors();
    }

    // GoogleTest calls this even when SetUp failed, perhaps before the service was made, hence the
    // null check. Status 0 is part of the test: SIGTERM must end the service in good order.
    void TearDown() override {
        if (service) {
            service->signal(SIGTERM);
            EXPECT_EQ(service->waitExit(kPatience), 0);
        }
    }

    std::string port() const { return dir.path("ttyBENCH"); }
    std::string errors() const { return test::readFile(dir.path("serve.err")); }

    // When the service last read station 2, on its own clock (Unix seconds).
    double lastSuccess() const {
        const std::string page = test::httpRequest(httpPort, "GET", "/metrics").body;
        std::smatch match;
        if (!std::regex_search(
                page, match,
                std::regex("tmconsole_last_success_timestamp_seconds\\{line=\"bench\","
                           "address=\"2\"[^}]*\\} (\\S+)"))) {
            // Zero lies before any real time, so a page without the metric counts as "not read
            // yet" and the caller's wait goes on.
            return 0;
        }
        return std::stod(match[1]);
    }

    // Ends in the line break, so a match covers the message to its end. The pid ties it to this
    // test's own service.
    std::string through() const {
        return "through tmctl-serve (pid " + std::to_string(service->pid()) + "), which holds " +
               port() + "\n";
    }

    ProcessRun tmctl(std::vector<std::string> args) const {
        for (std::string& arg : args) {
            for (const auto& [mark, value] :
                 {std::pair<std::string, std::string>{"{port}", port()}, {"{dir}", dir.path("")}}) {
                // Replaces the first occurrence of each mark in an argument, not further ones. The
                // arguments came by value, so the job's own list keeps its marks.
                if (const auto at = arg.find(mark); at != std::string::npos) {
                    arg.replace(at, mark.size(), value);
                }
            }
        }
        args.insert(args.begin(), TMCTL_PROGRAM);
        return RunProcess(args, kPatience);
    }

    // Members are destroyed in reverse order: the service goes first, then the simulator it talks
    // to, and last the directory that holds the port, the configuration and the logs.
    ScratchDir dir;
    std::unique_ptr<modulesim::ModuleSimulator> line;
    std::unique_ptr<test::Child> service;
    int httpPort = 0;
};

class ShareJobs : public ShareBench, public ::testing::WithParamInterface<Job> {
protected:
    bool newModule() const override { return GetParam().newModule; }
};

TEST_P(ShareJobs, GoesThroughTheShareAndTheRoundsGoOn) {
    const Job& job = GetParam();
    const std::string through = this->through();
    ProcessRun run;
    for (const auto& args : job.runs) {
        run = tmctl(args);
        ASSERT_EQ(run.status, 0) << run.output << run.errors;
        const auto said = run.errors.find(through);
        ASSERT_NE(said, std::string::npos) << run.errors;
        // Searching from one past the first match finds a second message, if there is one.
        EXPECT_EQ(run.errors.find(through, said + 1), std::string::npos)
            << "said once: " << run.errors;
    }
    // `run` now holds the last run only; the earlier ones were checked for status and message
    // alone.
    for (const std::string& text : job.printed) {
        EXPECT_NE(run.output.find(text), std::string::npos) << text << " in\n" << run.output;
    }
    for (const std::string& text : job.said) {
        EXPECT_NE(run.errors.find(text), std::string::npos) << text << " in\n" << run.errors;
    }
    // Taken after the last run and from the wall clock, because the metric is in Unix seconds too.
    // A later success can then only come from a round after the job; at one round a second, 5 s
    // leaves room for several.
    const double ended =
        std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    EXPECT_TRUE(eventually([&] { return lastSuccess() > ended; }, 5000ms))
        << test::httpRequest(httpPort, "GET", "/metrics").body;
}

// Each job has a fresh line and service, but its runs share them, so a later run sees what an
// earlier one did. BackupAndRestore changes offset 3 to -2.0 between backup and restore, then
// reads the offsets. Commission ends by reading the id at address 5 and expects 101, the new
// module's. Watch expects 25.3 from station 2 and 20.0 from station 1.
INSTANTIATE_TEST_SUITE_P(
    EachJob, ShareJobs,
    ::testing::Values(Job{"SetOffset",
                          {{"--port", "{port}", "--address", "2", "set", "offset", "1", "1.5"},
                           {"--port", "{port}", "--address", "2", "read", "offsets"}},
                          {"1.5"}},
                      Job{"Watch",
                          {{"--port", "{port}", "--address", "1,2", "watch", "--count", "3",
                            "--interval", "0.2"}},
                          {"25.3", "20.0"}},
                      Job{"Scan",
                          {{"--port", "{port}", "scan", "--from", "1", "--to", "4", "--json"}},
                          {R"("address":1,"id":101)", R"("address":2,"id":4242)"}},
                      Job{"FindAtTheLinesSettings",
                          {{"--port", "{port}", "find", "--ports", "{port}", "--rates", "9600",
                            "--parity", "none"}},
                          {"9600", "4242"},
                          {},
                          false},
                      Job{"BackupAndRestore",
                          {{"--port", "{port}", "backup", "{dir}saved", "--addresses", "1-2"},
                           {"--port", "{port}", "--address", "2", "set", "offset", "3", "-2.0"},
                           {"--port", "{port}", "restore", "{dir}saved", "--addresses", "1-2"},
                           {"--port", "{port}", "--address", "2", "read", "offsets"}},
                          {"0.0"}},
                      Job{"Commission",
                          {{"--port", "{port}", "commission", "--first", "5", "--last", "5"},
                           {"--port", "{port}", "--address", "5", "read", "id"}},
                          {"101"}},
                      Job{"Restart",
                          {{"--port", "{port}", "--address", "2", "restart"}},
                          {},
                          {"tmctl: station 2 restarted; it answers at station 2, 9600 8N1"}}),
    [](const ::testing::TestParamInfo<Job>& info) { return std::string(info.param.name); });

// Two technicians watching through one share are two of its clients: each gets
// every sample, and neither is told the port is busy.
TEST_F(ShareBench, TwoWatchesAtOnceEachGetEverySample) {
    // Must equal the "--count" given below.
    constexpr int kSamples = 10;
    const std::vector<std::string> watch{"--port",  "{port}", "--address",  "2",   "watch",
                                         "--count", "10",     "--interval", "0.2", "--csv"};
    ProcessRun first;
    std::thread other([&] { first = tmctl(watch); });
    ProcessRun second = tmctl(watch);
    // `first` is written by the other thread, so it may be read only after the join.
    other.join();
    for (const ProcessRun* run : {&first, &second}) {
        EXPECT_EQ(run->status, 0) << run->errors;
        // Position 0 means that nothing, such as a complaint about a busy port, was said before
        // the message.
        EXPECT_EQ(run->errors.find(through()), 0U) << run->errors;
        std::istringstream rows(run->output);
        std::string row;
        int samples = 0;
        while (std::getline(rows, row)) {
            // Picks the rows of station 2 by the address column, so that a heading is not counted
            // as a sample.
            if (row.find(",2,") != std::string::npos) {
                ++samples;
                EXPECT_NE(row.find(",2,25.3,-1.5,0.0,100.0"), std::string::npos) << row;
            }
        }
        EXPECT_EQ(samples, kSamples) << run->output;
    }
}

} // namespace
} // namespace serve
