// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "console/frmMain.h"
#include "platform/PortMap.h"
#include "platform/QtSerialLibrary.h"
#include "platform/QtTimer.h"
#include "platform/SteadyTickCounter.h"
#include "support/ConsoleControls.h"
#include "support/FakeSettingsStore.h"
#include "support/RecordingMessageBoxes.h"

#include "modulesim/ModuleSimulator.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

// The port list on the real serial layer while pseudo-terminals come and go:
// each virtual module stands for an adapter plugged in at a path that the
// settings map to a port number.
namespace {

// Runs the main window on the real serial library while simulated modules appear and vanish at two
// paths in a temporary directory. The settings map COM4 to "first" and COM7 to "second";
// rescanning builds the library's port map from them, and an entry is listed only while a module
// stands at its path. Tests start or stop modules, open the port list to have it made again, and
// check the entries, the choice and the buttons. Modules run inside the test, or as a separate
// program where one has to be killed.
class PortListE2E : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        settings.setValue("Ports", "COM4", path("first"));
        settings.setValue("Ports", "COM7", path("second"));
        library = std::make_unique<QtSerialLibrary>(PortMap());
        ConsoleServices services{*library,
                                 ticks,
                                 settings,
                                 boxes,
                                 [](QObject* parent) { return std::make_unique<QtTimer>(parent); },
                                 &library->portMap(),
                                 {[](const QString&) { return 0; }},
                                 // The host's own serial devices stay out of the list.
                                 [this] { library->setPortMap(PortMap::build(settings, {})); }};
        // Copied out before services is moved into the window. The library starts with an empty
        // map, so this first call gives it the two entries before the window exists.
        rescan = services.rescanPorts;
        rescan();
        window = std::make_unique<frmMain>(std::move(services));
        ui = ConsoleControls(*window);
    }

    void TearDown() override {
        if (window) {
            window->close();
        }
    }

    QString path(const char* name) const { return dir.filePath(QString::fromLatin1(name)); }

    // Plugs an adapter in: a module whose link is the mapped path.
    void plug(std::unique_ptr<modulesim::ModuleSimulator>& module, const char* name) {
        // The assignment destroys a module held from before, so the old one is gone when the new
        // one makes its link. A failed assertion leaves only this helper; the test itself runs on.
        module = std::make_unique<modulesim::ModuleSimulator>(modulesim::SimulatorOptions{});
        ASSERT_TRUE(module->start(path(name).toStdString())) << module->lastError();
    }

    QStringList entries() const {
        QStringList list;
        for (int i = 0; i < ui.ComboPort->count(); ++i) {
            list << ui.ComboPort->itemText(i);
        }
        return list;
    }

    // The virtual module as its own program, which a test can kill outright.
    bool startProgram(QProcess& program, const char* name) {
        // Waiting for the "ready" line, and not just for the process to start, keeps a test from
        // looking for the port too early.
        program.start(QStringLiteral(MODULE_SIM_PROGRAM), {QStringLiteral("--link"), path(name)});
        return program.waitForStarted() &&
               QTest::qWaitFor([&] { return program.canReadLine(); }, 5000) &&
               program.readLine().startsWith("ready");
    }

    int linesWith(const QString& text) const {
        return static_cast<int>(ui.txtMonitor->toPlainText().count(text));
    }

    bool readFirstChannel() {
        // Counted before the click, so that a reply to an earlier read is not taken for this one.
        const int before = linesWith(QStringLiteral("接收: "));
        ui.Command8->click();
        return QTest::qWaitFor([&] { return linesWith(QStringLiteral("接收: ")) > before; }, 3000);
    }

    void openPortList() {
        // Showing the popup is what has the list made again; it is hidden at once, as the tests
        // choose by index.
        ui.ComboPort->showPopup();
        ui.ComboPort->hidePopup();
    }

    QTemporaryDir dir;
    FakeSettingsStore settings;
    SteadyTickCounter ticks;
    RecordingMessageBoxes boxes;
    std::unique_ptr<QtSerialLibrary> library;
    std::function<void()> rescan;
    std::unique_ptr<frmMain> window;
    ConsoleControls ui;
    // TearDown closes the window while modules still running are in place, so the port is closed
    // before its other end goes.
    std::unique_ptr<modulesim::ModuleSimulator> first;
    std::unique_ptr<modulesim::ModuleSimulator> second;
};

TEST_F(PortListE2E, ListGainsAndLosesThePseudoTerminalAndKeepsOrDropsTheChoice) {
    plug(first, "first");
    window->Load();
    EXPECT_EQ(entries(), QStringList({"COM4"}));
    EXPECT_EQ(ui.ComboPort->currentText(), QStringLiteral("COM4"));

    plug(second, "second");
    openPortList();
    EXPECT_EQ(entries(), QStringList({"COM4", "COM7"}));
    EXPECT_EQ(ui.ComboPort->currentText(), QStringLiteral("COM4")) << "kept";

    ui.ComboPort->setCurrentIndex(1);
    second->stop();
    openPortList();
    EXPECT_EQ(entries(), QStringList({"COM4"}));
    // COM4 is still there, but it does not take over the choice of COM7.
    EXPECT_EQ(ui.ComboPort->currentIndex(), -1) << "dropped";
    EXPECT_TRUE(boxes.shown.empty());
}

TEST_F(PortListE2E, OpeningAPseudoTerminalThatWentAwayLeavesThePanelClosed) {
    plug(first, "first");
    plug(second, "second");
    window->Load();
    ui.ComboPort->setCurrentIndex(1);
    // The list is not opened again, so it still offers COM7 and the open itself has to find out
    // that the device is gone.
    second->stop();

    ui.cmdOpenPort->click();
    EXPECT_FALSE(window->oComm().PortOpen());
    EXPECT_TRUE(ui.cmdOpenPort->isEnabled());
    EXPECT_FALSE(ui.cmdClosePort->isEnabled());
    EXPECT_TRUE(boxes.shown.empty());

    // Back again: the same choice opens.
    plug(second, "second");
    ui.cmdOpenPort->click();
    EXPECT_TRUE(window->oComm().PortOpen());
}

TEST_F(PortListE2E, ModuleProgramKilledWhileOpenIsReportedOnceAndReadsAgainWhenRestarted) {
    QProcess program;
    ASSERT_TRUE(startProgram(program, "first"));
    window->Load();
    ui.Combt->setCurrentText(QStringLiteral("9600"));
    ui.Slaveaddr->setText(QStringLiteral("1"));
    ui.cmdOpenPort->click();
    ASSERT_TRUE(window->oComm().PortOpen());
    ASSERT_TRUE(readFirstChannel());

    program.kill();
    // Once the process has ended, its side of the terminal is closed, so the next press meets a
    // lost device.
    ASSERT_TRUE(program.waitForFinished());
    const int sent = linesWith(QStringLiteral("发送: "));
    ui.Command8->click();
    // The request that met the loss is not logged as sent; one line naming the port and its path
    // stands in its place.
    EXPECT_EQ(linesWith(QStringLiteral("发送: ")), sent);
    EXPECT_EQ(linesWith(QStringLiteral("串口 COM4 (%1) 已断开").arg(path("first"))), 1);
    EXPECT_FALSE(window->oComm().PortOpen());
    EXPECT_TRUE(ui.cmdOpenPort->isEnabled());
    EXPECT_FALSE(ui.cmdClosePort->isEnabled());

    // Started again, over the link that the killed one left behind.
    QProcess again;
    ASSERT_TRUE(startProgram(again, "first"));
    ui.cmdOpenPort->click();
    ASSERT_TRUE(window->oComm().PortOpen());
    // Emptied so that the value below can only come from the new read.
    ui.CH1->clear();
    ASSERT_TRUE(readFirstChannel());
    EXPECT_EQ(ui.CH1->text(), QStringLiteral("25.3"));
    EXPECT_TRUE(boxes.shown.empty());
    // The port is closed before the program ends, so this end is no loss to report.
    ui.cmdClosePort->click();
    again.terminate();
    again.waitForFinished();
}

} // namespace
