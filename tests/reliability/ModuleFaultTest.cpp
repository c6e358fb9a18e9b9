// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The console against a virtual module that misbehaves on the line: it says
// nothing, corrupts its CRC, pauses inside its reply, or lets a stray byte
// through. No field may show a value that a reply with a right CRC did not
// carry, and once the module behaves again the next read works.
#include "LiveConsole.h"
#include "support/ProcessStatus.h"

#include "modulesim/ModuleSimulator.h"

#include <QTemporaryDir>

#include <cstdio>
#include <string>

namespace {

using namespace std::chrono_literals;
using modulesim::Fault;

// The module's four channels as the console shows them.
const QStringList kShown = {QStringLiteral("25.3"), QStringLiteral("-1.5"), QStringLiteral("0"),
                            QStringLiteral("错误")};
const QStringList kBlank(4, QStringLiteral(" "));

// Request, reply at 9600 bit/s and the console's poll, silence and reply wait
// take about half a second; a silent module gets twice that.
constexpr auto kSilentWait = 1200ms;

class ModuleOnLine : public LiveConsole {
protected:
    void SetUp() override {
        LiveConsole::SetUp();
        ASSERT_TRUE(dir.isValid());
        link = dir.filePath(QStringLiteral("ttyMODULE"));
        sim = startModule();
        ASSERT_TRUE(sim);
        startConsole(link);
    }

    void TearDown() override {
        LiveConsole::TearDown();
        if (sim) {
            sim->stop();
        }
    }

    // A well-behaved module on the link; faults are set once it runs.
    std::unique_ptr<modulesim::ModuleSimulator> startModule() {
        modulesim::SimulatorOptions options;
        options.module.temperatures = {253, -15, 0, std::nullopt};
        auto module = std::make_unique<modulesim::ModuleSimulator>(options);
        if (!module->start(link.toStdString())) {
            ADD_FAILURE() << module->lastError();
            return nullptr;
        }
        return module;
    }

    // Reads all four channels and waits until the module has taken the
    // request and the console has judged whatever came back.
    void readAll() {
        const std::size_t requests = sim->requestCount();
        const std::uint64_t read = library->bytesRead;
        ui.Command12->click();
        ASSERT_TRUE(sim->waitForRequests(requests + 1, 2s));
        const modulesim::RequestRecord record = sim->requests().back();
        if (record.outcome == modulesim::RequestOutcome::Silenced) {
            QTest::qWait(static_cast<int>(kSilentWait.count()));
            return;
        }
        ASSERT_EQ(record.outcome, modulesim::RequestOutcome::Answered);
        // The stray fault's byte comes on top of the reply it precedes.
        const std::size_t stray = fault == Fault::Stray ? 1 : 0;
        ASSERT_TRUE(awaitJudged(read + record.reply.size() + stray));
    }

    void setFault(Fault f) {
        fault = f;
        sim->setFault(f);
    }

    QString lastModuleReply() const {
        return QString::fromStdString(modulesim::toHex(sim->requests().back().reply));
    }

    QTemporaryDir dir;
    QString link;
    std::unique_ptr<modulesim::ModuleSimulator> sim;
    Fault fault = Fault::None;
};

enum class Outcome { Whole, Nothing, WholeOrNothing };

struct FaultCase {
    const char* name;
    Fault fault;
    Outcome outcome;
};

void PrintTo(const FaultCase& c, std::ostream* os) {
    *os << c.name;
}

class Faults : public ModuleOnLine, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(Faults, ShowOnlyWholeRepliesAndTheNextReadWorks) {
    const FaultCase& c = GetParam();
    setFault(c.fault);
    const int logged = repliesLogged();
    readAll();

    const bool whole = temperatures() == kShown;
    std::printf("[fault %s] reply %s, %lld burst(s) framed\n", c.name,
                whole ? "decoded" : "dropped", static_cast<long long>(frames->count()));
    if (c.outcome == Outcome::Whole || (c.outcome == Outcome::WholeOrNothing && whole)) {
        EXPECT_EQ(temperatures(), kShown);
        EXPECT_EQ(repliesLogged(), logged + 1);
        EXPECT_EQ(lastReplyLogged(), lastModuleReply());
    } else {
        EXPECT_EQ(temperatures(), kBlank);
        EXPECT_EQ(repliesLogged(), logged);
    }

    setFault(Fault::None);
    readAll();
    EXPECT_EQ(temperatures(), kShown);
    EXPECT_EQ(repliesLogged(), logged + (whole ? 2 : 1));
    EXPECT_EQ(lastReplyLogged(), lastModuleReply());
    EXPECT_TRUE(boxes.shown.empty());
    EXPECT_EQ(sim->requestCount(), 2U) << "a request that no press asked for";
}

// A stray byte 500 ms ahead of the reply is normally framed and dropped alone
// (one byte is no reply); when the poll's phase makes the reply timer run out
// just after the reply begins, the byte joins the reply, whose CRC then fails.
INSTANTIATE_TEST_SUITE_P(
    Reliability, Faults,
    ::testing::Values(FaultCase{"none", Fault::None, Outcome::Whole},
                      FaultCase{"silent", Fault::Silent, Outcome::Nothing},
                      FaultCase{"bad_crc", Fault::BadCrc, Outcome::Nothing},
                      FaultCase{"split", Fault::Split, Outcome::Whole},
                      FaultCase{"stray", Fault::Stray, Outcome::WholeOrNothing}),
    [](const ::testing::TestParamInfo<FaultCase>& info) { return std::string(info.param.name); });

TEST_F(ModuleOnLine, ModulePowerCycledInsideItsReplyShowsNothingThenReadsAgain) {
    setFault(Fault::Split);
    const std::size_t requests = sim->requestCount();
    ui.Command12->click();
    ASSERT_TRUE(sim->waitForRequests(requests + 1, 2s));
    // The first half goes out 16 ms after the request, the rest 60 ms later.
    QTest::qWait(40);
    sim->stop();
    QTest::qWait(static_cast<int>(kSilentWait.count()));
    std::printf("[power cycle] %lld burst(s) framed before the module went\n",
                static_cast<long long>(frames->count()));
    EXPECT_EQ(temperatures(), kBlank);
    EXPECT_EQ(repliesLogged(), 0);

    ui.cmdClosePort->click();
    sim = startModule();
    fault = Fault::None;
    ASSERT_TRUE(sim);
    ui.cmdOpenPort->click();
    ASSERT_TRUE(window->oComm().PortOpen());
    readAll();
    EXPECT_EQ(temperatures(), kShown);
    EXPECT_EQ(lastReplyLogged(), lastModuleReply());
    EXPECT_EQ(sim->requestCount(), 1U) << "a request that no press asked for";
}

TEST_F(ModuleOnLine, DeviceVanishingWhileOpenLeavesTheConsoleIdleAndUsable) {
    readAll();
    ASSERT_EQ(temperatures(), kShown);

    sim->stop(); // the adapter is pulled: device and link are gone
    QTest::qWait(300);
    const auto cpuBefore = ProcessCpuTime();
    const auto wallBefore = std::chrono::steady_clock::now();
    QTest::qWait(2000);
    const auto cpu = ProcessCpuTime() - cpuBefore;
    const auto wall = std::chrono::duration_cast<std::chrono::microseconds>(
        std::chrono::steady_clock::now() - wallBefore);
    std::printf("[vanish] processor time %.1f ms over %.1f ms of waiting (%.1f%%)\n",
                cpu.count() / 1000.0, wall.count() / 1000.0, 100.0 * cpu.count() / wall.count());
    EXPECT_LT(cpu, wall / 4);

    // The first press finds the device gone: its frame is not logged as sent,
    // one line says the port was lost, and the panel shows it closed. Every
    // later press then meets a closed port, as after 关闭.
    const ConsoleControls& w = ui;
    const auto logged = [&](const QString& text) {
        return w.txtMonitor->toPlainText().count(text);
    };
    const auto sentBefore = logged(QStringLiteral("发送: "));
    w.Command12->click();
    EXPECT_EQ(logged(QStringLiteral("发送: ")), sentBefore);
    EXPECT_EQ(logged(QStringLiteral("已断开")), 1);
    EXPECT_FALSE(window->oComm().PortOpen());
    EXPECT_TRUE(w.cmdOpenPort->isEnabled());
    EXPECT_FALSE(w.cmdClosePort->isEnabled());
    EXPECT_TRUE(boxes.shown.empty());

    for (QPushButton* button : {w.Command8, w.Command9, w.Command10, w.Command11, w.Command29,
                                w.Command20, w.Command7, w.Command65, w.Command55, w.Command2,
                                w.Command14, w.Command16, w.Command18, w.Command22}) {
        const auto boxesBefore = boxes.shown.size();
        button->click();
        ASSERT_EQ(boxes.shown.size(), boxesBefore + 1) << button->text().toStdString();
        EXPECT_EQ(boxes.shown.back().text.toStdString(), "串口未打开!");
    }
    EXPECT_EQ(logged(QStringLiteral("发送: ")), sentBefore);
    EXPECT_EQ(logged(QStringLiteral("已断开")), 1);
    boxes.shown.clear();
    w.Command24->click();
    EXPECT_EQ(w.just1->text(), QStringLiteral("0"));
    w.Command23->click();
    EXPECT_EQ(w.txtMonitor->toPlainText(), QStringLiteral(" "));

    w.cmdOpenPort->click(); // still unplugged: fails quietly
    EXPECT_FALSE(window->oComm().PortOpen());
    EXPECT_TRUE(boxes.shown.empty());

    sim = startModule(); // plugged in again, on the same link
    ASSERT_TRUE(sim);
    w.cmdOpenPort->click();
    ASSERT_TRUE(window->oComm().PortOpen());
    readAll();
    EXPECT_EQ(temperatures(), kShown);
    EXPECT_EQ(lastReplyLogged(), lastModuleReply());
    EXPECT_EQ(sim->requestCount(), 1U) << "a request that no press asked for";
}

} // namespace
