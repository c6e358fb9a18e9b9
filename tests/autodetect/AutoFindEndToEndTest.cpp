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
#include "support/QtPrinters.h"
#include "support/RecordingMessageBoxes.h"

#include <QComboBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

using namespace std::chrono_literals;

namespace {

// The scan's rates, as the module's baud-rate register numbers them.
const QList<int> kScanIndexes = {0, 1, 2, 3, 4, 5, 6, 7, 9, 10, 11};
constexpr int kModulePort = 2;
// A scan that reaches 115200 on port 2 takes about 5 s.
constexpr std::chrono::milliseconds kScanPatience = 30s;

using scanlines::end;
using scanlines::kDone;
using scanlines::start;

// The lines of a scan that finds the module on port 2 at the rate with index
// `baudIndex` in the module's list: port 1 does not open, port 2 times out at
// every slower rate.
QStringList expectedScan(int baudIndex) {
    const int rate = modulesim::kBaudRates.at(static_cast<std::size_t>(baudIndex));
    QStringList lines = {start(1, 300), end(1, 300, false)};
    for (int index : kScanIndexes) {
        const int tried = modulesim::kBaudRates.at(static_cast<std::size_t>(index));
        if (tried == rate) {
            break;
        }
        lines << start(kModulePort, tried) << end(kModulePort, tried, false);
    }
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
    lines << start(kModulePort, rate) << QStringLiteral("收到: ")
          << QStringLiteral("    ") + FrameText(reply) << end(kModulePort, rate, true) << kDone;
    return lines;
}

// The console as it runs: the real serial layer, real timers and the message loop,
// with port 2 mapped to a virtual module's pseudo-terminal and nothing behind the
// other numbers.
class AutoFindEndToEnd : public testing::Test {
protected:
    void startModule(int baudIndex) {
        ASSERT_TRUE(dir.isValid());
        modulesim::SimulatorOptions options;
        options.module.line.baudIndex = baudIndex;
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
        const bool done =
            QTest::qWaitFor([&] { return written().endsWith(kDone + QLatin1Char('\n')); },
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

TEST_F(AutoFindEndToEnd, SecondRunStartsAgainFromPort1At300) {
    constexpr int k1200 = 2;
    startModule(k1200);
    EXPECT_EQ(runScan(), expectedScan(k1200));
    ui.Combt->setCurrentIndex(0);
    EXPECT_EQ(runScan(), expectedScan(k1200));
    EXPECT_EQ(ui.Combt->currentText(), QStringLiteral("1200"));
}

} // namespace
