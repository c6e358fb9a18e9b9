// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The service's share end to end: the service polls virtual modules on
// pseudo-terminals, and masters that are none of ours (pymodbus, mbpoll) and tmctl
// reach the modules through it, on loopback.
#include "Child.h"
#include "HttpClient.h"

#include "Modules.h"
#include "modbus/FrameCodec.h"
#include "modulesim/ModuleSimulator.h"
#include "support/Process.h"
#include "support/ScratchDir.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <csignal>
#include <netinet/in.h>
#include <poll.h>
#include <regex>
#include <sstream>
#include <sys/socket.h>
#include <unistd.h>

namespace serve {
namespace {

using namespace std::chrono_literals;
using test::eventually;

// Runs the real service program against simulated modules and checks what a Modbus TCP client
// sees, what the modules hold afterwards, and what the log and the metrics page say. The Shared
// fixture starts two simulators, writes a config that names their ports, starts the service and
// learns the TCP ports from its stderr log. The tests then go through those ports with pymodbus,
// mbpoll, tmctl or a RawClient. Effects that show up only with a later polling round or log line
// are waited for with eventually, and kPatience is the upper limit for the slow ones.
constexpr std::chrono::milliseconds kPatience{30000};
const char* const kPython = "/usr/bin/python3";

// A Modbus TCP client of our own, for frames no library would send.
class RawClient {
public:
    explicit RawClient(int port) {
        socket_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // A failed connect is kept as a flag for the test to assert on, since a fatal ASSERT does
        // not compile in a constructor.
        connected_ = connect(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }
    ~RawClient() { ::close(socket_); }
    // A copy would close the same descriptor a second time.
    RawClient(const RawClient&) = delete;
    RawClient& operator=(const RawClient&) = delete;

    bool connected() const { return connected_; }
    void send(const std::string& hex) {
        const ByteArray frame = GetByteArrForHexString(hex, " ");
        // MSG_NOSIGNAL makes a write to a connection the server has closed return an error, where
        // SIGPIPE would end the whole test program.
        ASSERT_EQ(::send(socket_, frame.data(), frame.size(), MSG_NOSIGNAL),
                  static_cast<long>(frame.size()));
    }
    // What comes within `limit`, up to `bytes`; "closed" once the server closes.
    std::string receive(std::size_t bytes, std::chrono::milliseconds limit = 10s) {
        ByteArray got;
        // One deadline covers the whole reply, so bytes trickling in cannot stretch the wait past
        // the limit.
        const auto end = std::chrono::steady_clock::now() + limit;
        while (got.size() < bytes) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                end - std::chrono::steady_clock::now());
            pollfd watched{socket_, POLLIN, 0};
            // The remaining time is checked first, because poll takes a negative timeout as no
            // limit at all. After a timeout the bytes so far are returned, perhaps none, which a
            // test can tell from "closed".
            if (left.count() <= 0 || poll(&watched, 1, static_cast<int>(left.count())) <= 0) {
                break;
            }
            std::uint8_t chunk[300];
            // Asks for no more than is still missing, so bytes of a following reply stay in the
            // socket for the next call.
            const long n = recv(socket_, chunk, std::min(sizeof chunk, bytes - got.size()), 0);
            // Zero is an orderly close and a negative value an error such as a reset; both count
            // as closed.
            if (n <= 0) {
                return got.empty() ? "closed" : GetHEXString(got) + " closed";
            }
            got.insert(got.end(), chunk, chunk + n);
        }
        return GetHEXString(got);
    }

private:
    int socket_ = -1;
    bool connected_ = false;
};

// Ten virtual modules (addresses 1 to 10) at 9600 baud on line "plant", polled
// each second, shared; one module on line "ro", shared read-only.
class Shared : public ::testing::Test {
protected:
    void SetUp() override {
        modulesim::SimulatorOptions plant;
        // Values are tenths of a degree: 253 comes out as 25.3 and -15 as -1.5 in the tests below.
        plant.module = ::test::moduleAt(1, {253, -15, 0, 1000});
        for (std::uint8_t address = 2; address <= 10; ++address) {
            plant.moreModules.push_back(::test::moduleAt(address, {200, 210, 220, 230}));
        }
        plantLine = std::make_unique<modulesim::ModuleSimulator>(plant);
        ASSERT_TRUE(plantLine->start(dir.path("ttyPLANT"))) << plantLine->lastError();
        modulesim::SimulatorOptions ro;
        ro.module = ::test::moduleAt(1, {111, 222, 333, 444});
        roLine = std::make_unique<modulesim::ModuleSimulator>(ro);
        ASSERT_TRUE(roLine->start(dir.path("ttyRO"))) << roLine->lastError();

        // Port 0 lets the system pick a free port for each share, so parallel runs do not collide;
        // the numbers are read back from the log.
        std::string config = "interval = 1.0\n[[line]]\nname = \"plant\"\nport = \"" +
                             dir.path("ttyPLANT") + "\"\nshare = \"127.0.0.1:0\"\n";
        // In TOML a [[line.station]] belongs to the last [[line]] before it, so the ten stations
        // must be appended before the "ro" line starts.
        for (int address = 1; address <= 10; ++address) {
            config += "[[line.station]]\naddress = " + std::to_string(address) + "\n";
        }
        // read_only has to stand ahead of [[line.station]]; after it, the key would belong to the
        // station.
        config += "[[line]]\nname = \"ro\"\nport = \"" + dir.path("ttyRO") +
                  "\"\nshare = \"127.0.0.1:0\"\nread_only = true\n[[line.station]]\naddress = 1\n";
        test::writeFile(dir.path("serve.toml"), config);
        service = std::make_unique<test::Child>(
            std::vector<std::string>{TMCTL_SERVE_PROGRAM, "--config", dir.path("serve.toml"),
                                     "--listen", "127.0.0.1:0"},
            dir.path("serve.out"), dir.path("serve.err"));
        // Waits for both share ports, the HTTP port and the first round on "plant", so a test
        // starts with known ports and a line already polled. The log is read anew at each try, and
        // storing a port again does no harm. If the wait fails, GoogleTest skips the test body but
        // still runs TearDown.
        ASSERT_TRUE(eventually(
            [&] {
                const std::string log = errors();
                for (const char* line : {"plant", "ro"}) {
                    std::smatch match;
                    if (std::regex_search(log, match,
                                          std::regex(std::string("line ") + line +
                                                     ": share listening on 127.0.0.1:(\\d+)"))) {
                        ports[line] = std::stoi(match[1]);
                    }
                }
                std::smatch match;
                // The digit before " listening" tells the HTTP line from the share lines, which
                // have the word "share" in that place.
                if (std::regex_search(log, match,
                                      std::regex("\\d listening on 127.0.0.1:(\\d+)"))) {
                    httpPort = std::stoi(match[1]);
                }
                return ports.size() == 2 && httpPort != 0 &&
                       log.find("line plant: first round") != std::string::npos;
            },
            kPatience))
            << errors();
    }

    void TearDown() override {
        // The pointer is null when SetUp stopped at a simulator that did not start.
        if (service) {
            service->signal(SIGTERM);
            EXPECT_EQ(service->waitExit(kPatience), 0);
        }
    }

    std::string errors() const { return test::readFile(dir.path("serve.err")); }
    std::string gateway(const char* line) const {
        return "tcp://127.0.0.1:" + std::to_string(ports.at(line));
    }

    // Members are destroyed in reverse order, so the directory goes last, after the service and
    // the simulators that use paths in it.
    ScratchDir dir;
    std::unique_ptr<modulesim::ModuleSimulator> plantLine;
    std::unique_ptr<modulesim::ModuleSimulator> roLine;
    std::unique_ptr<test::Child> service;
    std::map<std::string, int> ports;
    int httpPort = 0;
};

TEST_F(Shared, PymodbusReadsAndWritesAndEachWriteIsLogged) {
    // Reads station 3's four channels from 0x28, then writes 5 to 0x1F4, the offset of channel 1.
    // In tenths of a degree that makes 200 + 5 = 205, the 20.5 expected from the metrics below.
    const std::string script = "import sys\n"
                               "from pymodbus.client import ModbusTcpClient\n"
                               "c = ModbusTcpClient('127.0.0.1', port=int(sys.argv[1]))\n"
                               "assert c.connect()\n"
                               "r = c.read_holding_registers(0x28, 4, slave=3)\n"
                               "print(' '.join(str(v) for v in r.registers))\n"
                               "w = c.write_register(0x1F4, 5, slave=3)\n"
                               "print('error' if w.isError() else 'written')\n"
                               "c.close()\n";
    const ProcessRun run =
        RunProcess({kPython, "-c", script, std::to_string(ports.at("plant"))}, kPatience);
    ASSERT_EQ(run.status, 0) << run.errors;
    EXPECT_EQ(run.output, "200 210 220 230\nwritten\n");
    EXPECT_TRUE(eventually(
        [&] {
            return std::regex_search(
                errors(), std::regex("line plant: share client 127\\.0\\.0\\.1:\\d+ wrote station "
                                     "3: register 0x01F4 = 5"));
        },
        kPatience))
        << errors();
    // Channel 1's offset is now 0.5 degrees: the next round reads it, nothing kept
    // from before the write.
    EXPECT_TRUE(eventually(
        [&] {
            return test::httpRequest(httpPort, "GET", "/metrics")
                       .body.find("tmconsole_temperature_celsius{line=\"plant\",address=\"3\","
                                  "channel=\"1\"} 20.5\n") != std::string::npos;
        },
        5000ms))
        << test::httpRequest(httpPort, "GET", "/metrics").body;
    const std::string page = test::httpRequest(httpPort, "GET", "/metrics").body;
    // One read and one write make 2. The service polls this line as well, but its own requests are
    // not in the share's counts.
    EXPECT_NE(page.find("tmconsole_share_requests_total{line=\"plant\",client=\"127.0.0.1\","
                        "outcome=\"answered\"} 2\n"),
              std::string::npos)
        << page;
    EXPECT_NE(page.find("tmconsole_share_wait_seconds_count{line=\"plant\"} 2\n"),
              std::string::npos)
        << page;
}

TEST_F(Shared, MbpollAndTmctlReadThroughIt) {
    // With -0 mbpoll counts references from 0, so -r 40 is register 0x28; -1 makes it poll once
    // and exit.
    const ProcessRun mbpoll =
        RunProcess({"mbpoll", "-m", "tcp", "-p", std::to_string(ports.at("plant")), "-a", "1", "-0",
                    "-r", "40", "-c", "4", "-1", "127.0.0.1"},
                   kPatience);
    EXPECT_EQ(mbpoll.status, 0) << mbpoll.output << mbpoll.errors;
    EXPECT_NE(mbpoll.output.find("[40]: \t253"), std::string::npos) << mbpoll.output;
    const ProcessRun tmctl = RunProcess(
        {TMCTL_PROGRAM, "--port", gateway("plant"), "--address", "1", "read", "--json"}, kPatience);
    EXPECT_EQ(tmctl.status, 0) << tmctl.errors;
    EXPECT_EQ(tmctl.output, R"({"address":1,"temperatures_c":[25.3,-1.5,0.0,100.0]})"
                            "\n");
}

// Two clients reading as fast as the share answers for four seconds: each is served
// in turn, and the service's rounds go on, none skipped.
TEST_F(Shared, TwoClientsAtFullSpeedAreServedInTurnAndNoRoundIsSkipped) {
    // Each thread reads its own station, 1 or 2, over its own connection. A Python exception in a
    // thread ends that thread alone and leaves the exit status at 0, so a failed read shows as a
    // low count and not in run.status.
    const std::string script =
        "import sys, threading, time\n"
        "from pymodbus.client import ModbusTcpClient\n"
        "counts = [0, 0]\n"
        "def run(i):\n"
        "    c = ModbusTcpClient('127.0.0.1', port=int(sys.argv[1]), timeout=5)\n"
        "    assert c.connect()\n"
        "    end = time.monotonic() + 4\n"
        "    while time.monotonic() < end:\n"
        "        r = c.read_holding_registers(0x28, 4, slave=1 + i)\n"
        "        assert not r.isError(), r\n"
        "        counts[i] += 1\n"
        "    c.close()\n"
        "t = [threading.Thread(target=run, args=(i,)) for i in range(2)]\n"
        "[x.start() for x in t]\n"
        "[x.join() for x in t]\n"
        "print(counts[0], counts[1])\n";
    const ProcessRun run =
        RunProcess({kPython, "-c", script, std::to_string(ports.at("plant"))}, kPatience);
    ASSERT_EQ(run.status, 0) << run.errors;
    std::istringstream counts(run.output);
    int first = 0;
    int second = 0;
    counts >> first >> second;
    // Some 25 ms a request at 9600 baud: dozens each in 4 s, and neither starved.
    EXPECT_GT(first, 20) << run.output;
    EXPECT_GT(second, 20) << run.output;
    // The gap must stay under half the larger count: 80 against 50 passes with 30 < 40, while 80
    // against 40 fails.
    EXPECT_LT(std::abs(first - second), std::max(first, second) / 2) << run.output;
    const std::string page = test::httpRequest(httpPort, "GET", "/metrics").body;
    EXPECT_NE(page.find("tmconsole_rounds_skipped_total{line=\"plant\"} 0\n"), std::string::npos)
        << page;
}

// tmctl on the line's own port goes through the share by itself and says so;
// --exclusive is told the port is busy.
TEST_F(Shared, TmctlOnTheSerialPortGoesThroughTheShare) {
    const std::string port = dir.path("ttyPLANT");
    const ProcessRun read =
        RunProcess({TMCTL_PROGRAM, "--port", port, "--address", "1", "read", "--json"}, kPatience);
    EXPECT_EQ(read.status, 0) << read.errors;
    EXPECT_EQ(read.output, R"({"address":1,"temperatures_c":[25.3,-1.5,0.0,100.0]})"
                           "\n");
    // The notice goes to stderr, so the JSON on stdout is the same as through the gateway address
    // and a script can parse it either way.
    EXPECT_EQ(read.errors, "through tmctl-serve (pid " + std::to_string(service->pid()) +
                               "), which holds " + port + "\n");
    const ProcessRun alone = RunProcess(
        {TMCTL_PROGRAM, "--port", port, "--exclusive", "--address", "1", "read"}, kPatience);
    EXPECT_EQ(alone.status, 3) << alone.errors;
    EXPECT_NE(alone.errors.find("is busy (tmctl-serve, pid"), std::string::npos) << alone.errors;
}

// A technician's calibration through the share: the offset it sets shows in the
// service's next round.
TEST_F(Shared, ACalibrationThroughTheShareShowsInTheNextRound) {
    // Channel 2 of station 4 starts at 210, or 21.0 degrees, so a reference of 22.0 needs an
    // offset of 1.0.
    const ProcessRun calibrate =
        RunProcess({TMCTL_PROGRAM, "--port", dir.path("ttyPLANT"), "--address", "4", "calibrate",
                    "--channel", "2", "--reference", "22.0"},
                   kPatience);
    EXPECT_EQ(calibrate.status, 0) << calibrate.output << calibrate.errors;
    EXPECT_TRUE(eventually(
        [&] {
            return test::httpRequest(httpPort, "GET", "/metrics")
                       .body.find("tmconsole_temperature_celsius{line=\"plant\",address=\"4\","
                                  "channel=\"2\"} 22.0\n") != std::string::npos;
        },
        5000ms))
        << test::httpRequest(httpPort, "GET", "/metrics").body;
    EXPECT_NE(errors().find("wrote station 4: register"), std::string::npos) << errors();
}

// What the share answers by itself, and a client that breaks the framing.
TEST_F(Shared, GatewayExceptionsReadOnlyAndGarbage) {
    RawClient plant(ports.at("plant"));
    ASSERT_TRUE(plant.connected());
    // Station 20 is not on the line: silence for the reply time-out, then 0x0B.
    plant.send("00 11 00 00 00 06 14 03 00 28 00 01");
    EXPECT_EQ(plant.receive(9), "00 11 00 00 00 03 14 83 0B");

    RawClient ro(ports.at("ro"));
    // A write to the offset register on the read-only line gets exception 01, illegal function.
    // The read after it must go through, which also shows that the refusal left the connection
    // open.
    ro.send("00 05 00 00 00 06 01 06 01 F4 00 05");
    EXPECT_EQ(ro.receive(9), "00 05 00 00 00 03 01 86 01");
    ro.send("00 06 00 00 00 06 01 03 01 F4 00 01");
    EXPECT_EQ(ro.receive(11), "00 06 00 00 00 05 01 03 02 00 00") << "the offset is unchanged";

    // A protocol id other than 0 is no Modbus TCP: the connection closes.
    plant.send("00 12 00 01 00 06 01 03 00 28 00 01");
    EXPECT_EQ(plant.receive(9), "closed");
    EXPECT_NE(errors().find("closed: it sent a frame that is no Modbus TCP request"),
              std::string::npos)
        << errors();
}

TEST_F(Shared, AVanishedPortAnswersPathUnavailable) {
    roLine->stop();
    // The request has to wait for this log line, since before the service notices the loss it
    // could still try the line and give another answer. The client connects only afterwards, so
    // the share must go on listening without its port.
    ASSERT_TRUE(eventually([&] { return errors().find("line ro: port lost") != std::string::npos; },
                           kPatience))
        << errors();
    RawClient ro(ports.at("ro"));
    ro.send("00 07 00 00 00 06 01 03 00 28 00 01");
    EXPECT_EQ(ro.receive(9), "00 07 00 00 00 03 01 83 0A");
}

} // namespace
} // namespace serve
