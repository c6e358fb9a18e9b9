// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "console/AutoFindCommand.h"

#include "ScanLines.h"
#include "console/ConsoleServices.h"
#include "console/frmMain.h"
#include "modbus/FrameCodec.h"
#include "modulesim/ModuleSimulator.h"
#include "platform/PortMap.h"
#include "platform/QtEventPump.h"
#include "platform/QtSerialLibrary.h"
#include "platform/QtTimer.h"
#include "platform/SteadyTickCounter.h"
#include "support/ConsoleControls.h"
#include "support/FakeSettingsStore.h"
#include "support/FrameText.h"
#include "support/Frames.h"
#include "support/Pty.h"
#include "support/QtPrinters.h"
#include "support/RecordingMessageBoxes.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

using namespace std::chrono_literals;

namespace {

constexpr int kModulePort = 2;
// A scan that finds a module at 8E2 at 115200 takes about 25 s.
constexpr std::chrono::milliseconds kScanPatience = 60s;

using scanlines::end;
using scanlines::found;
using scanlines::kDone;
using scanlines::silentAttempts;
using scanlines::start;

const QStringList kParities = {QStringLiteral("N"), QStringLiteral("O"), QStringLiteral("E")};

// "8O1" for the module's stop-bit and parity indexes.
QString Framing(int stopIndex, int parityIndex) {
    return QStringLiteral("8") + kParities.at(parityIndex) + (stopIndex == 0 ? "1" : "2");
}

// The lines of a scan that finds the module on port 2, the only port listed, at the
// rate with index `baudIndex` in the module's list and the given framing.
QStringList expectedScan(int baudIndex, int stopIndex = 0, int parityIndex = 0) {
    const int rate = modulesim::kBaudRates.at(static_cast<std::size_t>(baudIndex));
    const QString framing = Framing(stopIndex, parityIndex);
    QStringList lines = silentAttempts(kModulePort, rate, framing);
    // Registers 0 to 4: reserved, station address 1, reserved, baud index, reserved.
    const ByteArray registers = {0x00,
                                 0x03,
                                 0x0A,
                                 0x00,
                                 0x00,
                                 0x00,
                                 0x01,
                                 0x00,
                                 0x00,
                                 0x00,
                                 static_cast<std::uint8_t>(baudIndex),
                                 0x00,
                                 0x00};
    const ByteArray reply = FrameWithCrc(GetHEXString(registers));
    lines << start(kModulePort, rate, framing) << QStringLiteral("收到: ")
          << QStringLiteral("    ") + FrameText(reply) << end(kModulePort, rate, framing, true)
          << kDone << found(kModulePort, rate, framing);
    return lines;
}

// The console as it runs: the real serial layer, real timers and the message loop,
// with port 2 mapped to a virtual module's pseudo-terminal and nothing behind the
// other numbers.
class AutoFindEndToEnd : public testing::Test {
protected:
    void startModule(int baudIndex, int stopIndex = 0, int parityIndex = 0) {
        ASSERT_TRUE(dir.isValid());
        modulesim::SimulatorOptions options;
        options.module.line.baudIndex = baudIndex;
        // The module numbers its stop bits 1, 1.5, 2; the console 1, 2.
        options.module.line.stopBitIndex = stopIndex == 0 ? 0 : 2;
        options.module.line.parityIndex = parityIndex;
        sim = std::make_unique<modulesim::ModuleSimulator>(options);
        ASSERT_TRUE(sim->start(link.toStdString())) << sim->lastError();

        map = PortMap({{kModulePort, link}});
        library = std::make_unique<QtSerialLibrary>(map);
        window = std::make_unique<frmMain>(
            ConsoleServices{*library, ticks, settings, boxes,
                            [](QObject* parent) -> std::unique_ptr<Timer> {
                                return std::make_unique<QtTimer>(parent);
                            },
                            &map, [](const QString&) { return 0; }});
        ui = ConsoleControls(*window);
        command = std::make_unique<AutoFindCommand>(*window, pump);
        window->Load();
        ASSERT_EQ(ui.ComboPort->count(), 1);
        ASSERT_EQ(ui.ComboPort->itemText(0), QStringLiteral("COM2"));
    }

    // Presses the hidden button and waits for the scan's last line; returns the
    // lines that the scan wrote.
    QStringList runScan() {
        const QString before = ui.txtMonitor->toPlainText();
        ui.Command1->click();
        const auto written = [&] { return ui.txtMonitor->toPlainText().mid(before.size()); };
        // The scan's last line follows in the same handler.
        const bool done =
            QTest::qWaitFor([&] { return written().contains(kDone + QLatin1Char('\n')); },
                            static_cast<int>(kScanPatience.count()));
        EXPECT_TRUE(done) << "no end of scan within " << kScanPatience.count() << " ms";
        QStringList lines = written().split(QLatin1Char('\n'));
        lines.removeAll(QString());
        return lines;
    }

    QTemporaryDir dir;
    const QString link = dir.filePath(QStringLiteral("ttyMODULE"));
    std::unique_ptr<modulesim::ModuleSimulator> sim;
    PortMap map;
    std::unique_ptr<QtSerialLibrary> library;
    SteadyTickCounter ticks;
    FakeSettingsStore settings;
    RecordingMessageBoxes boxes;
    QtEventPump pump;
    std::unique_ptr<frmMain> window;
    ConsoleControls ui;
    std::unique_ptr<AutoFindCommand> command;
};

class AutoFindAtRate : public AutoFindEndToEnd, public testing::WithParamInterface<int> {};

TEST_P(AutoFindAtRate, FindsTheModuleOnPort2) {
    const int baudIndex = GetParam();
    startModule(baudIndex);
    ui.Combt->setCurrentIndex(5);

    EXPECT_EQ(runScan(), expectedScan(baudIndex));
    EXPECT_EQ(ui.ComboPort->currentText(), QStringLiteral("COM2"));
    EXPECT_EQ(ui.Combt->currentText(),
              QString::number(modulesim::kBaudRates.at(static_cast<std::size_t>(baudIndex))));
    EXPECT_EQ(command->oAC(), nullptr);
    EXPECT_TRUE(ui.Command1->isEnabled());

    // The module heard the probe at every rate of port 2 up to its own and answered
    // only there.
    const auto requests = sim->requests();
    ASSERT_FALSE(requests.empty());
    EXPECT_EQ(requests.back().outcome, modulesim::RequestOutcome::Answered);
    for (std::size_t i = 0; i + 1 < requests.size(); ++i) {
        EXPECT_NE(requests[i].outcome, modulesim::RequestOutcome::Answered) << i;
    }
}

INSTANTIATE_TEST_SUITE_P(ModuleRates, AutoFindAtRate,
                         testing::Values(0, 1, 2, 3, 4, 5, 6, 7, 10, 11),
                         [](const testing::TestParamInfo<int>& info) {
                             return std::to_string(
                                 modulesim::kBaudRates.at(static_cast<std::size_t>(info.param)));
                         });

struct LineCase {
    const char* name;
    int baudIndex;
    int stopIndex;
    int parityIndex;
    const char* stopBits;
    const char* parity;
};

class AutoFindAtFraming : public AutoFindEndToEnd, public testing::WithParamInterface<LineCase> {};

TEST_P(AutoFindAtFraming, FindsTheModuleAndSetsThePanel) {
    const LineCase& c = GetParam();
    startModule(c.baudIndex, c.stopIndex, c.parityIndex);
    EXPECT_EQ(runScan(), expectedScan(c.baudIndex, c.stopIndex, c.parityIndex));
    EXPECT_EQ(ui.Combt->currentText(),
              QString::number(modulesim::kBaudRates.at(static_cast<std::size_t>(c.baudIndex))));
    EXPECT_EQ(ui.StopBit->currentText(), QString::fromLatin1(c.stopBits));
    EXPECT_EQ(ui.Parity->currentText(), QString::fromLatin1(c.parity));

    // The console reads the module at once with what the scan set.
    ui.cmdOpenPort->click();
    ASSERT_TRUE(window->oComm().PortOpen());
    ui.Slaveaddr->setText(QStringLiteral("1"));
    ui.Command20->click();
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return ui.fhGPRSaddr->text() == QStringLiteral("1"); }, 3000));
}

INSTANTIATE_TEST_SUITE_P(Framings, AutoFindAtFraming,
                         testing::Values(LineCase{"At38400_8O1", 7, 0, 1, "1", "Odd"},
                                         LineCase{"At19200_8E2", 6, 1, 2, "2", "Even"}),
                         [](const testing::TestParamInfo<LineCase>& info) {
                             return std::string(info.param.name);
                         });

TEST_F(AutoFindEndToEnd, NoModuleSaysWhatWasTried) {
    ASSERT_TRUE(dir.isValid());
    Pty silent;
    ASSERT_TRUE(silent.link(link.toStdString()));
    map = PortMap({{kModulePort, link}});
    library = std::make_unique<QtSerialLibrary>(map);
    window = std::make_unique<frmMain>(ConsoleServices{
        *library, ticks, settings, boxes,
        [](QObject* parent) -> std::unique_ptr<Timer> { return std::make_unique<QtTimer>(parent); },
        &map, [](const QString&) { return 0; }});
    ui = ConsoleControls(*window);
    command = std::make_unique<AutoFindCommand>(*window, pump);
    window->Load();
    QStringList expected = silentAttempts(kModulePort);
    expected << kDone << scanlines::notFound(QStringLiteral("COM2"));
    EXPECT_EQ(runScan(), expected);
}

TEST_F(AutoFindEndToEnd, SecondRunStartsAgainFromPort1At300) {
    constexpr int k1200 = 2;
    startModule(k1200);
    EXPECT_EQ(runScan(), expectedScan(k1200));
    ui.Combt->setCurrentIndex(0);
    EXPECT_EQ(runScan(), expectedScan(k1200));
    EXPECT_EQ(ui.Combt->currentText(), QStringLiteral("1200"));
}

} // namespace
