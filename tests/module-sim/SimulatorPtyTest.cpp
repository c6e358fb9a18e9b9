// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "modulesim/ModuleBus.h"
#include "modulesim/ModuleSimulator.h"
#include "support/ScratchDir.h"

#include "support/ModuleSimTesting.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <sys/prctl.h>
#include <unistd.h>

namespace modulesim {
namespace {

using test::idReply;
using test::moduleAt;
using test::readId;
using test::SerialClient;
using test::withCrc;

const Bytes kReadTemperature1 = withCrc({0x01, 0x03, 0x00, 0x28, 0x00, 0x01});
const Bytes kTemperature1Reply = withCrc({0x01, 0x03, 0x02, 0x00, 0xFD});
const Bytes kReadBaud = withCrc({0x01, 0x03, 0x00, 0x03, 0x00, 0x01});

// A module on its own link, and a client that opens it like a serial port program.
class ModuleSimPty : public ::testing::Test {
protected:
    void startModule(SimulatorOptions options = {}) {
        sim = std::make_unique<ModuleSimulator>(std::move(options));
        ASSERT_TRUE(sim->start(link)) << sim->lastError();
        client = std::make_unique<SerialClient>(link);
        ASSERT_TRUE(client->isOpen());
    }

    // Sends a request the module must not answer and waits until it has decided so;
    // nothing can arrive afterwards because it decides before it sends.
    RequestOutcome sendUnanswered(const Bytes& request) {
        const auto seen = sim->requestCount();
        client->send(request);
        EXPECT_TRUE(sim->waitForRequests(seen + 1, test::kPatience));
        EXPECT_EQ(toHex(client->pending()), "");
        const auto records = sim->requests();
        return records.empty() ? RequestOutcome::Answered : records.back().outcome;
    }

    ScratchDir dir;
    const std::string link = dir.path("ttyMODULE");
    std::unique_ptr<ModuleSimulator> sim;
    std::unique_ptr<SerialClient> client;
};

TEST_F(ModuleSimPty, AnswersAtItsOwnLineSettings) {
    startModule();
    client->configure(B9600);
    EXPECT_EQ(toHex(client->exchange(kReadTemperature1, kTemperature1Reply.size())),
              toHex(kTemperature1Reply));
    const auto records = sim->requests();
    ASSERT_EQ(records.size(), 1U);
    EXPECT_EQ(records[0].request, kReadTemperature1);
    EXPECT_EQ(records[0].outcome, RequestOutcome::Answered);
    EXPECT_EQ(records[0].reply, kTemperature1Reply);
}

// The program and the load rig run for hours: what they hear is counted, not kept.
TEST_F(ModuleSimPty, CountsButKeepsNoRequestsWhenToldNotTo) {
    SimulatorOptions options;
    options.keepRequests = false;
    startModule(options);
    client->configure(B9600);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(toHex(client->exchange(kReadTemperature1, kTemperature1Reply.size())),
                  toHex(kTemperature1Reply));
    }
    EXPECT_TRUE(sim->waitForRequests(3, test::kPatience));
    EXPECT_EQ(sim->requestCount(), 3U);
    EXPECT_TRUE(sim->requests().empty());
    sim->clearRequests();
    EXPECT_EQ(sim->requestCount(), 0U);
}

TEST_F(ModuleSimPty, AnswersTheBroadcastProbeFromAddressZero) {
    startModule();
    client->configure(B9600);
    const Bytes probe{0x00, 0x03, 0x00, 0x00, 0x00, 0x05, 0x84, 0x18};
    const Bytes reply =
        withCrc({0x00, 0x03, 0x0A, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x05, 0x00, 0x00});
    EXPECT_EQ(toHex(client->exchange(probe, reply.size())), toHex(reply));
}

struct LineCase {
    const char* name;
    speed_t speed;
    bool twoStopBits;
};

class ModuleSimPtyWrongLine : public ModuleSimPty,
                              public ::testing::WithParamInterface<LineCase> {};

TEST_P(ModuleSimPtyWrongLine, StaysSilent) {
    startModule();
    client->configure(GetParam().speed, GetParam().twoStopBits);
    EXPECT_EQ(sendUnanswered(kReadTemperature1), RequestOutcome::LineMismatch);
}

INSTANTIATE_TEST_SUITE_P(Lines, ModuleSimPtyWrongLine,
                         ::testing::Values(LineCase{"Faster", B19200, false},
                                           LineCase{"Slower", B4800, false},
                                           LineCase{"TwoStopBits", B9600, true}),
                         [](const auto& info) { return std::string(info.param.name); });

struct ParityCase {
    const char* name;
    int moduleParity;
    tcflag_t clientParity;
    RequestOutcome outcome;
};

class ModuleSimPtyParity : public ModuleSimPty, public ::testing::WithParamInterface<ParityCase> {};

TEST_P(ModuleSimPtyParity, HearsOnlyItsOwnParity) {
    SimulatorOptions options;
    options.module.line.parityIndex = GetParam().moduleParity;
    startModule(options);
    client->configure(B9600, false, GetParam().clientParity);
    if (GetParam().outcome == RequestOutcome::Answered) {
        EXPECT_EQ(toHex(client->exchange(kReadTemperature1, kTemperature1Reply.size())),
                  toHex(kTemperature1Reply));
    } else {
        EXPECT_EQ(sendUnanswered(kReadTemperature1), GetParam().outcome);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Parities, ModuleSimPtyParity,
    ::testing::Values(
        ParityCase{"OddAtOdd", kOddParity, PARENB | PARODD, RequestOutcome::Answered},
        ParityCase{"EvenAtEven", kEvenParity, PARENB, RequestOutcome::Answered},
        ParityCase{"OddAtNone", kNoParity, PARENB | PARODD, RequestOutcome::LineMismatch},
        ParityCase{"NoneAtOdd", kOddParity, 0, RequestOutcome::LineMismatch},
        ParityCase{"EvenAtOdd", kOddParity, PARENB, RequestOutcome::LineMismatch},
        ParityCase{"OddAtEven", kEvenParity, PARENB | PARODD, RequestOutcome::LineMismatch}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ModuleSimPty, NewRateAndStopBitsOnlyAfterRestart) {
    startModule();
    client->configure(B9600);
    const Bytes writeBaud = withCrc({0x01, 0x06, 0x00, 0x03, 0x00, 0x06}); // 19200
    const Bytes writeStop = withCrc({0x01, 0x06, 0x00, 0x08, 0x00, 0x02});
    const Bytes restart = withCrc({0x01, 0x06, 0x00, 0x25, 0x5A, 0xA5});
    EXPECT_EQ(client->exchange(writeBaud, writeBaud.size()), writeBaud);
    EXPECT_EQ(client->exchange(writeStop, writeStop.size()), writeStop);

    // Written but not yet in force: still heard at 9600, not at the new settings.
    const Bytes baudSix = withCrc({0x01, 0x03, 0x02, 0x00, 0x06});
    EXPECT_EQ(client->exchange(kReadBaud, baudSix.size()), baudSix);
    client->configure(B19200, true);
    EXPECT_EQ(sendUnanswered(kReadBaud), RequestOutcome::LineMismatch);

    client->configure(B9600);
    EXPECT_EQ(client->exchange(restart, restart.size()), restart);
    EXPECT_EQ(sendUnanswered(kReadBaud), RequestOutcome::LineMismatch);
    client->configure(B19200, false);
    EXPECT_EQ(sendUnanswered(kReadBaud), RequestOutcome::LineMismatch);
    client->configure(B19200, true);
    EXPECT_EQ(client->exchange(kReadBaud, baudSix.size()), baudSix);
    EXPECT_EQ(sim->snapshot().activeLine(), (LineSettings{1, 6, 2, 0}));
}

struct FaultCase {
    const char* name;
    Fault fault;
    Bytes received; // everything the client gets, in order
};

class ModuleSimPtyFault : public ModuleSimPty, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(ModuleSimPtyFault, ShapesWhatTheClientReceives) {
    SimulatorOptions options;
    options.fault = GetParam().fault;
    startModule(options);
    client->configure(B9600);
    EXPECT_EQ(toHex(client->exchange(kReadTemperature1, GetParam().received.size())),
              toHex(GetParam().received));
    EXPECT_EQ(sim->requests().at(0).outcome, RequestOutcome::Answered);
}

Bytes badCrcReply() {
    Bytes reply = kTemperature1Reply;
    reply.back() ^= 0xFF;
    return reply;
}

Bytes strayThenReply() {
    Bytes bytes{kStrayByte};
    bytes.insert(bytes.end(), kTemperature1Reply.begin(), kTemperature1Reply.end());
    return bytes;
}

INSTANTIATE_TEST_SUITE_P(Faults, ModuleSimPtyFault,
                         ::testing::Values(FaultCase{"None", Fault::None, kTemperature1Reply},
                                           FaultCase{"BadCrc", Fault::BadCrc, badCrcReply()},
                                           FaultCase{"Split", Fault::Split, kTemperature1Reply},
                                           FaultCase{"Stray", Fault::Stray, strayThenReply()}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ModuleSimPty, SilentFaultSwallowsRepliesAndCanBeSetWhileRunning) {
    startModule();
    client->configure(B9600);
    EXPECT_EQ(client->exchange(kReadTemperature1, kTemperature1Reply.size()), kTemperature1Reply);
    sim->setFault(Fault::Silent);
    EXPECT_EQ(sendUnanswered(kReadTemperature1), RequestOutcome::Silenced);
    sim->setFault(Fault::None);
    EXPECT_EQ(client->exchange(kReadTemperature1, kTemperature1Reply.size()), kTemperature1Reply);
}

TEST_F(ModuleSimPty, ChannelErrorSetWhileRunning) {
    startModule();
    client->configure(B9600);
    sim->setBaseTemperature(0, std::nullopt);
    const Bytes errorReply = withCrc({0x01, 0x03, 0x02, 0xF8, 0x00});
    EXPECT_EQ(toHex(client->exchange(kReadTemperature1, errorReply.size())), toHex(errorReply));
}

TEST_F(ModuleSimPty, IgnoresWrongCrcAndOtherStationsButAnswersTheNextRequest) {
    startModule();
    client->configure(B9600);
    Bytes stream{0x01, 0x03, 0x00, 0x28, 0x00, 0x01, 0x04, 0x03};
    const Bytes otherStation = withCrc({0x02, 0x03, 0x00, 0x28, 0x00, 0x01});
    stream.insert(stream.end(), otherStation.begin(), otherStation.end());
    stream.insert(stream.end(), kReadTemperature1.begin(), kReadTemperature1.end());
    EXPECT_EQ(client->exchange(stream, kTemperature1Reply.size()), kTemperature1Reply);
    const auto records = sim->requests();
    ASSERT_EQ(records.size(), 2U);
    EXPECT_EQ(records[0].outcome, RequestOutcome::NotAnswered);
    EXPECT_EQ(records[1].outcome, RequestOutcome::Answered);
}

TEST_F(ModuleSimPty, KeepsServingAfterTheClientClosesAndReopens) {
    startModule();
    client->configure(B9600);
    EXPECT_EQ(client->exchange(kReadTemperature1, kTemperature1Reply.size()), kTemperature1Reply);
    client.reset();
    client = std::make_unique<SerialClient>(link);
    // The line settings stay with the device between opens.
    EXPECT_EQ(client->exchange(kReadTemperature1, kTemperature1Reply.size()), kTemperature1Reply);
}

TEST_F(ModuleSimPty, ReportsFramesBothWays) {
    std::mutex mutex;
    std::vector<std::pair<FrameDirection, Bytes>> frames;
    SimulatorOptions options;
    options.onFrame = [&](FrameDirection direction, const Bytes& frame) {
        std::lock_guard lock(mutex);
        frames.emplace_back(direction, frame);
    };
    startModule(options);
    client->configure(B9600);
    EXPECT_EQ(client->exchange(kReadTemperature1, kTemperature1Reply.size()), kTemperature1Reply);
    sim->stop(); // the Sent report may follow the write; stop() joins the thread
    std::lock_guard lock(mutex);
    ASSERT_EQ(frames.size(), 2U);
    EXPECT_EQ(frames[0], std::make_pair(FrameDirection::Received, kReadTemperature1));
    EXPECT_EQ(frames[1], std::make_pair(FrameDirection::Sent, kTemperature1Reply));
}

// The reply waits out the line's time for request and reply on the module's thread;
// with the default slack it goes out up to 50 µs later than that.
TEST_F(ModuleSimPty, TimesItsRepliesWithTheLeastTimerSlack) {
    std::atomic<long> slack{-1};
    SimulatorOptions options;
    options.onFrame = [&](FrameDirection, const Bytes&) {
        slack = ::prctl(PR_GET_TIMERSLACK, 0, 0, 0, 0);
    };
    startModule(options);
    client->configure(B9600);
    EXPECT_EQ(client->exchange(kReadTemperature1, kTemperature1Reply.size()), kTemperature1Reply);
    sim->stop();
    EXPECT_EQ(slack, 1);
}

// ---- Several modules on one line ------------------------------------------------------

class ModuleSimPtyThreeModules : public ModuleSimPty {
protected:
    void SetUp() override {
        SimulatorOptions options;
        options.module = moduleAt(1, 0x1111);
        options.moreModules = {moduleAt(2, 0x2222), moduleAt(5, 0x5555)};
        startModule(options);
        client->configure(B9600);
    }
};

TEST_F(ModuleSimPtyThreeModules, EachAnswersAtItsOwnAddress) {
    EXPECT_EQ(sim->moduleCount(), 3U);
    for (const auto& [station, id] : {std::pair{1, 0x1111}, {2, 0x2222}, {5, 0x5555}}) {
        const auto address = static_cast<std::uint8_t>(station);
        const Bytes reply = idReply(address, static_cast<std::uint16_t>(id));
        EXPECT_EQ(toHex(client->exchange(readId(address), reply.size())), toHex(reply));
        EXPECT_EQ(sim->requests().back().answeredBy, (std::vector<std::uint8_t>{address}));
    }
    EXPECT_EQ(sendUnanswered(readId(3)), RequestOutcome::NotAnswered);
}

TEST_F(ModuleSimPtyThreeModules, BroadcastCollidesIntoOneBurstThatFailsItsCrc) {
    const Bytes burst = superpose({idReply(0, 0x1111), idReply(0, 0x2222), idReply(0, 0x5555)});
    const Bytes received = client->exchange(readId(0), burst.size());
    EXPECT_EQ(toHex(received), toHex(burst));
    EXPECT_FALSE(hasValidCrc(received));
    const auto record = sim->requests().back();
    EXPECT_EQ(record.outcome, RequestOutcome::Collided);
    EXPECT_EQ(record.reply, burst);
    EXPECT_EQ(record.answeredBy, (std::vector<std::uint8_t>{1, 2, 5}));
}

TEST_F(ModuleSimPtyThreeModules, EachModuleKeepsItsOwnRegisters) {
    sim->setBaseTemperature(0, std::nullopt, 2);
    const Bytes write = withCrc({0x02, 0x06, 0x01, 0xF4, 0x00, 0x07});
    EXPECT_EQ(client->exchange(write, write.size()), write);
    EXPECT_EQ(sim->snapshot(0).offset(0), 0);
    EXPECT_EQ(sim->snapshot(1).offset(0), 7);
    EXPECT_EQ(sim->snapshot(2).reportedTemperature(0), kChannelError);
    EXPECT_EQ(sim->snapshot().reportedTemperature(0), 253);
}

// ---- The link -------------------------------------------------------------------------

TEST(ModuleSimLink, PointsAtTheDeviceAndIsRemovedAtStop) {
    ScratchDir dir;
    const auto link = dir.path("ttyMODULE");
    ModuleSimulator sim;
    ASSERT_TRUE(sim.start(link)) << sim.lastError();
    EXPECT_EQ(std::filesystem::read_symlink(link), sim.devicePath());
    EXPECT_FALSE(sim.start(dir.path("second"))) << "a running module cannot start twice";
    sim.stop();
    EXPECT_FALSE(std::filesystem::is_symlink(link));
}

TEST(ModuleSimLink, ReplacesAStaleSymlink) {
    ScratchDir dir;
    const auto link = dir.path("ttyMODULE");
    std::filesystem::create_symlink("/dev/pts/does-not-exist", link);
    ModuleSimulator sim;
    ASSERT_TRUE(sim.start(link)) << sim.lastError();
    EXPECT_EQ(std::filesystem::read_symlink(link), sim.devicePath());
}

TEST(ModuleSimLink, RefusesToReplaceARegularFile) {
    ScratchDir dir;
    const auto path = dir.path("precious");
    std::ofstream(path) << "keep me";
    ModuleSimulator sim;
    EXPECT_FALSE(sim.start(path));
    EXPECT_NE(sim.lastError().find("not a symbolic link"), std::string::npos) << sim.lastError();
    std::ifstream file(path);
    std::string content;
    std::getline(file, content);
    EXPECT_EQ(content, "keep me");
}

TEST(ModuleSimLink, RefusesALinkInUseAndLeavesIt) {
    ScratchDir dir;
    const auto link = dir.path("ttyMODULE");
    ModuleSimulator first;
    ASSERT_TRUE(first.start(link)) << first.lastError();
    const auto file = dir.path("file");
    std::ofstream(file) << "x";
    const auto toFile = dir.path("toFile");
    std::filesystem::create_symlink(file, toFile);

    for (const auto& [path, target] :
         {std::pair{link, first.devicePath()}, std::pair{toFile, file}}) {
        ModuleSimulator second;
        EXPECT_FALSE(second.start(path)) << path;
        EXPECT_NE(second.lastError().find(path + " is in use: it points at " + target),
                  std::string::npos)
            << second.lastError();
        second.stop();
        EXPECT_EQ(std::filesystem::read_symlink(path), target);
    }
    first.stop();
    EXPECT_FALSE(std::filesystem::is_symlink(link));
}

TEST(ModuleSimLink, LeavesItsLinkOnceItPointsElsewhere) {
    ScratchDir dir;
    const auto link = dir.path("ttyMODULE");
    ModuleSimulator sim;
    ASSERT_TRUE(sim.start(link)) << sim.lastError();
    std::filesystem::remove(link);
    std::filesystem::create_symlink("/dev/null", link);
    sim.stop();
    EXPECT_EQ(std::filesystem::read_symlink(link), "/dev/null");
}

} // namespace
} // namespace modulesim
