// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "console/frmMain.h"
#include "platform/PortMap.h"
#include "platform/QtTimer.h"
#include "platform/RoutedSerialLibrary.h"
#include "platform/SteadyTickCounter.h"
#include "support/ConsoleControls.h"
#include "support/FakeSettingsStore.h"
#include "support/RecordingMessageBoxes.h"

#include "modulesim/ModuleSimulator.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

// The console through a port-map entry that names a gateway, against the virtual
// module's TCP face, in real time: the rest of the console is as for a serial port.
namespace {

using namespace std::chrono_literals;

constexpr int kPort = 5;
constexpr auto kReplyTimeout = 3s;

struct Gateway {
    const char* name;
    modulesim::GatewayFraming framing;
    const char* scheme;
};

void PrintTo(const Gateway& gateway, std::ostream* os) {
    *os << gateway.name;
}

class NetworkE2E : public ::testing::TestWithParam<Gateway> {
protected:
    void SetUp() override {
        modulesim::SimulatorOptions options;
        options.module.temperatures = {253, -15, 0, std::nullopt};
        options.module.offsets = {10, -5, 0, 127};
        options.listen = {modulesim::GatewayAddress{GetParam().framing, "127.0.0.1", 0}};
        sim = std::make_unique<modulesim::ModuleSimulator>(options);
        ASSERT_TRUE(sim->start({})) << sim->lastError();
        address = QStringLiteral("%1://127.0.0.1:%2")
                      .arg(QLatin1String(GetParam().scheme))
                      .arg(sim->listening()[0].port);

        library = std::make_unique<RoutedSerialLibrary>(PortMap({{kPort, address}}));
        window = std::make_unique<frmMain>(
            ConsoleServices{*library, ticks, settings, boxes,
                            [](QObject* parent) { return std::make_unique<QtTimer>(parent); },
                            &library->portMap()});
        ui = ConsoleControls(*window);
        window->Load();
        ASSERT_EQ(ui.ComboPort->currentText(), QStringLiteral("COM5"));
    }

    void TearDown() override {
        if (window) {
            window->close();
        }
    }

    int repliesLogged() const {
        return static_cast<int>(ui.txtMonitor->toPlainText().count(QStringLiteral("接收: ")));
    }

    bool pressAndAwaitReply(QPushButton* button) {
        const int before = repliesLogged();
        button->click();
        return QTest::qWaitFor([&] { return repliesLogged() > before; },
                               static_cast<int>(std::chrono::milliseconds(kReplyTimeout).count()));
    }

    QString address;
    std::unique_ptr<modulesim::ModuleSimulator> sim;
    std::unique_ptr<RoutedSerialLibrary> library;
    SteadyTickCounter ticks;
    FakeSettingsStore settings;
    RecordingMessageBoxes boxes;
    std::unique_ptr<frmMain> window;
    ConsoleControls ui;
};

TEST_P(NetworkE2E, ReadAllFillsTheFieldsAndTheMonitorShowsRtuFrames) {
    // The gateway's serial side sets parity and stop bits; the panel's only pace.
    ui.Combt->setCurrentText(QStringLiteral("9600"));
    ui.StopBit->setCurrentIndex(1);
    ui.Parity->setCurrentIndex(2);
    ui.cmdOpenPort->click();
    ASSERT_TRUE(window->oComm().PortOpen());
    ui.Slaveaddr->setText(QStringLiteral("1"));

    ASSERT_TRUE(pressAndAwaitReply(ui.Command12));
    EXPECT_EQ(QStringList({ui.CH1->text(), ui.CH2->text(), ui.CH3->text(), ui.CH4->text()}),
              QStringList({"26.3", "-2", "0", "错误"}));
    ASSERT_TRUE(pressAndAwaitReply(ui.Command22));
    EXPECT_EQ(QStringList({ui.just1->text(), ui.just2->text(), ui.just3->text(), ui.just4->text()}),
              QStringList({"1", "-0.5", "0", "12.7"}));

    const auto records = sim->requests();
    ASSERT_EQ(records.size(), 2U);
    EXPECT_EQ(modulesim::toHex(records[0].request), "01 03 00 28 00 04 C4 01");
    const QString monitor = ui.txtMonitor->toPlainText();
    for (const auto& record : records) {
        const QString exchange = QStringLiteral("发送: \n%1\n接收: \n%2\n")
                                     .arg(QString::fromStdString(modulesim::toHex(record.request)),
                                          QString::fromStdString(modulesim::toHex(record.reply)));
        EXPECT_TRUE(monitor.contains(exchange)) << exchange.toStdString();
    }
    EXPECT_TRUE(boxes.shown.empty());
}

TEST_P(NetworkE2E, GatewayGoneFailsTheOpenAsForAnAbsentPort) {
    sim->stop();
    ui.cmdOpenPort->click();
    EXPECT_FALSE(window->oComm().PortOpen());
    EXPECT_TRUE(ui.cmdOpenPort->isEnabled());
}

INSTANTIATE_TEST_SUITE_P(Framings, NetworkE2E,
                         ::testing::Values(Gateway{"ModbusTcp", modulesim::GatewayFraming::ModbusTcp, "tcp"},
                                           Gateway{"RtuOverTcp", modulesim::GatewayFraming::RtuOverTcp,
                                                   "rtu+tcp"}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
