// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "console/AutoFindCommand.h"

#include "ScanLines.h"
#include "ScriptedModule.h"
#include "autodetect/cAutoComm.h"
#include "serial/cComm.h"
#include "support/ConsoleFixture.h"
#include "support/QtPrinters.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QGroupBox>
#include <QMenu>
#include <QPointer>

#include <functional>
#include <set>

using namespace std::chrono_literals;

namespace {

using scanlines::end;
using scanlines::found;
using scanlines::kDone;
using scanlines::notFound;
using scanlines::silentAttempts;
using scanlines::start;

class PumpWithAction : public EventPump {
public:
    void pumpOnce() override {
        if (action) {
            action();
        }
    }
    std::function<void()> action;
};

// A loaded main window with the auto-find command attached, on the fake library
// and virtual time.
class AutoFindTest : public ConsoleFixture {
protected:
    void loadWithPorts(std::set<int> ports) {
        lib.openable = std::move(ports);
        load();
        command = std::make_unique<AutoFindCommand>(*window, pump);
        shownBefore = monitor();
    }

    // The monitor's lines written since the load.
    QStringList newLines() const {
        QStringList lines = monitor().mid(shownBefore.size()).split(QLatin1Char('\n'));
        if (!lines.isEmpty() && lines.back().isEmpty()) {
            lines.pop_back();
        }
        return lines;
    }

    void markMonitor() { shownBefore = monitor(); }

    bool scanEnded() const { return newLines().contains(kDone); }

    PumpWithAction pump;
    std::unique_ptr<AutoFindCommand> command;
    QString shownBefore;
};

struct ReplyCase {
    const char* name;
    ByteArray bytes;
};

class AutoFindReply : public AutoFindTest, public testing::WithParamInterface<ReplyCase> {};

TEST_P(AutoFindReply, ModuleOnPort1At600IsLoggedAndItsLineSelected) {
    loadWithPorts({1, 2});
    ui.ComboPort->setCurrentIndex(1);
    ui.Combt->setCurrentIndex(5);
    ui.StopBit->setCurrentIndex(1);
    ui.Parity->setCurrentIndex(2);
    ScriptedModule module(clock, lib);
    module.lineMode = framing::k8N1;
    module.reply = GetParam().bytes;
    ui.Command1->click();
    EXPECT_FALSE(ui.Command1->isEnabled());
    EXPECT_EQ(window->PendingCmd(), Pending::kAutoFind);
    ASSERT_NE(command->oAC(), nullptr);

    clock.advance(20s);
    QStringList expected = silentAttempts(1, 600, QStringLiteral("8N1"));
    expected << start(1, 600, QStringLiteral("8N1")) << QStringLiteral("收到: ")
             << QStringLiteral("    ") + FrameText(GetParam().bytes)
             << end(1, 600, QStringLiteral("8N1"), true) << kDone
             << found(1, 600, QStringLiteral("8N1"));
    EXPECT_EQ(newLines(), expected);
    EXPECT_EQ(ui.ComboPort->currentText(), QStringLiteral("COM1"));
    EXPECT_EQ(ui.Combt->currentText(), QStringLiteral("600"));
    EXPECT_EQ(ui.StopBit->currentText(), QStringLiteral("1"));
    EXPECT_EQ(ui.Parity->currentText(), QStringLiteral("None"));
    EXPECT_EQ(command->oAC(), nullptr);
    EXPECT_TRUE(ui.Command1->isEnabled());
    EXPECT_TRUE(ui.Command1->isHidden());
    EXPECT_EQ(window->PendingCmd(), Pending::kAutoFind);
    EXPECT_FALSE(window->oComm().PortOpen());
    EXPECT_FALSE(window->Timer1().isEnabled());
    EXPECT_EQ(window->Timer1().interval(), 300ms);
    ASSERT_FALSE(lib.written().empty());
    EXPECT_EQ(GetHEXString(lib.written().front().second), "00 03 00 00 00 05 84 18");
}

INSTANTIATE_TEST_SUITE_P(
    Replies, AutoFindReply,
    testing::Values(ReplyCase{"GoodCrc", kReply},
                    ReplyCase{"BadCrc", {0x00, 0x03, 0x02, 0x00, 0x05, 0x12, 0x34}}),
    [](const testing::TestParamInfo<ReplyCase>& info) { return std::string(info.param.name); });

// Only the listed ports are tried: numbers that name nothing cost no attempt.
TEST_F(AutoFindTest, AnsweringPortIsSelectedAmongTheListedOnes) {
    loadWithPorts({3, 4});
    ui.ComboPort->setCurrentIndex(0);
    ui.Combt->setCurrentIndex(7);
    ScriptedModule module(clock, lib);
    module.port = 4;
    module.rates = {300};
    ui.Command1->click();
    clock.advance(60s);

    QStringList expected = silentAttempts(3);
    expected << start(4, 300, QStringLiteral("8E1")) << QStringLiteral("收到: ")
             << QStringLiteral("    ") + FrameText(kReply)
             << end(4, 300, QStringLiteral("8E1"), true) << kDone
             << found(4, 300, QStringLiteral("8E1"));
    EXPECT_EQ(newLines(), expected);
    EXPECT_EQ(ui.ComboPort->currentText(), QStringLiteral("COM4"));
    EXPECT_EQ(ui.Combt->currentText(), QStringLiteral("300"));
    EXPECT_EQ(ui.Parity->currentText(), QStringLiteral("Even"));
}

struct FramingCase {
    const char* name;
    int rate;
    int lineMode;
    const char* framing;
    const char* stopBits;
    const char* parity;
};

class AutoFindFraming : public AutoFindTest, public testing::WithParamInterface<FramingCase> {};

TEST_P(AutoFindFraming, FindsTheModuleAndSetsThePanelsRateParityAndStopBits) {
    const FramingCase& c = GetParam();
    loadWithPorts({1});
    ui.Combt->setCurrentIndex(5);
    ScriptedModule module(clock, lib);
    module.rates = {c.rate};
    module.lineMode = c.lineMode;
    ui.Command1->click();
    clock.advance(120s);
    const QString framing = QString::fromLatin1(c.framing);
    QStringList expected = silentAttempts(1, c.rate, framing);
    expected << start(1, c.rate, framing) << QStringLiteral("收到: ")
             << QStringLiteral("    ") + FrameText(kReply) << end(1, c.rate, framing, true) << kDone
             << found(1, c.rate, framing);
    EXPECT_EQ(newLines(), expected);
    EXPECT_EQ(ui.Combt->currentText(), QString::number(c.rate));
    EXPECT_EQ(ui.StopBit->currentText(), QString::fromLatin1(c.stopBits));
    EXPECT_EQ(ui.Parity->currentText(), QString::fromLatin1(c.parity));
}

INSTANTIATE_TEST_SUITE_P(
    Framings, AutoFindFraming,
    testing::Values(FramingCase{"At38400_8O1", 38400, framing::k8O1, "8O1", "1", "Odd"},
                    FramingCase{"At19200_8E2", 19200, framing::k8E2, "8E2", "2", "Even"},
                    FramingCase{"At9600_8N1", 9600, framing::k8N1, "8N1", "1", "None"},
                    FramingCase{"At115200_8N2", 115200, framing::k8N2, "8N2", "2", "None"}),
    [](const testing::TestParamInfo<FramingCase>& info) { return std::string(info.param.name); });

// The list is made again when the scan starts, so an adapter plugged in since the
// load is tried and selected.
TEST_F(AutoFindTest, PortPluggedInSinceTheLoadIsListedTriedAndSelected) {
    loadWithPorts({3});
    ui.ComboPort->setCurrentIndex(0);
    lib.openable = {3, 5};
    ScriptedModule module(clock, lib);
    module.port = 5;
    module.rates = {2400};
    ui.Command1->click();
    clock.advance(60s);
    ASSERT_TRUE(scanEnded());
    EXPECT_EQ(newLines().back(), found(5, 2400, QStringLiteral("8E1")));
    EXPECT_EQ(ui.ComboPort->currentText(), QStringLiteral("COM5"));
    EXPECT_EQ(ui.Combt->currentText(), QStringLiteral("2400"));
}

struct FieldCase {
    const char* name;
    bool modulePresent;
};

class AutoFindFields : public AutoFindTest, public testing::WithParamInterface<FieldCase> {};

TEST_P(AutoFindFields, LeaveTheModuleFieldsAsTheyWere) {
    loadWithPorts({1});
    ui.CH1->setText(QStringLiteral("25.3"));
    ui.just1->setText(QStringLiteral("-1.5"));
    ui.fhGPRSaddr->setText(QStringLiteral("5"));
    ui.bt->setCurrentIndex(5);
    ScriptedModule module(clock, lib);
    if (!GetParam().modulePresent) {
        module.rates.clear();
    }
    ui.Command1->click();
    clock.advance(120s);
    EXPECT_EQ(ui.CH1->text(), QStringLiteral("25.3"));
    EXPECT_EQ(ui.just1->text(), QStringLiteral("-1.5"));
    EXPECT_EQ(ui.fhGPRSaddr->text(), QStringLiteral("5"));
    EXPECT_EQ(ui.bt->currentText(), QStringLiteral("9600"));
    EXPECT_TRUE(scanEnded());
}

INSTANTIATE_TEST_SUITE_P(Modules, AutoFindFields,
                         testing::Values(FieldCase{"Answering", true}, FieldCase{"Absent", false}),
                         [](const testing::TestParamInfo<FieldCase>& info) {
                             return std::string(info.param.name);
                         });

TEST_F(AutoFindTest, NoModuleEndsWithWhatWasTriedAndKeepsTheSelections) {
    loadWithPorts({2, 17});
    ui.ComboPort->setCurrentIndex(0);
    ui.Combt->setCurrentIndex(4);
    ui.Parity->setCurrentIndex(1);
    ui.Command1->click();
    clock.advance(120s);
    QStringList expected = silentAttempts(2);
    expected << kDone << notFound(QStringLiteral("COM2"));
    EXPECT_EQ(newLines(), expected);
    EXPECT_EQ(ui.ComboPort->currentText(), QStringLiteral("COM2"));
    EXPECT_EQ(ui.Combt->currentText(), QStringLiteral("4800"));
    EXPECT_EQ(ui.Parity->currentText(), QStringLiteral("Odd"));
    EXPECT_EQ(ui.StopBit->currentText(), QStringLiteral("1"));
    EXPECT_FALSE(window->Timer1().isEnabled());
    EXPECT_EQ(window->Timer1().interval(), 10ms);
}

// A gateway's serial rate is set on the gateway, so there is nothing to find there: the
// scan passes its numbers over without opening them.
TEST_F(AutoFindTest, NetworkPortsOfTheMapAreLeftOut) {
    const PortMap map({{1, QStringLiteral("/dev/ttyUSB0")},
                       {2, QStringLiteral("rtu+tcp://10.0.0.7:4001")},
                       {3, QStringLiteral("tcp://gateway.plant")}});
    portMap = &map;
    loadWithPorts({1, 2, 3});
    ui.Command1->click();
    // The list was made again; what follows is the scan's.
    lib.clearCalls();
    clock.advance(120s);
    QStringList expected = silentAttempts(1);
    expected << kDone << notFound(QStringLiteral("COM1"));
    EXPECT_EQ(newLines(), expected);
    for (const auto& call : lib.callsNamed("sio_open")) {
        EXPECT_EQ(call.port, 1);
    }
}

// Numbers that name no device are not listed and not tried: the scan says so.
TEST_F(AutoFindTest, NumbersThatNameNothingAreNeitherTriedNorLogged) {
    const PortMap map({{9, QStringLiteral("/tmp/ttyMODULE")}});
    portMap = &map;
    loadWithPorts({9});
    ScriptedModule module(clock, lib);
    module.port = 9;
    module.rates = {38400};
    module.lineMode = framing::k8O1;
    ui.Command1->click();
    clock.advance(120s);
    for (const QString& line : newLines()) {
        EXPECT_FALSE(line.contains(QStringLiteral("COM-1,"))) << line.toStdString();
    }
    EXPECT_EQ(newLines().first(), start(9, 300, QStringLiteral("8E1")));
    EXPECT_EQ(newLines().back(), found(9, 38400, QStringLiteral("8O1")));
    std::set<int> opened;
    for (const auto& call : lib.callsNamed("sio_open")) {
        opened.insert(call.port);
    }
    EXPECT_TRUE(opened.contains(9));
}

TEST_F(AutoFindTest, NoPortToTryEndsAtOnceAndSaysSo) {
    loadWithPorts({});
    boxes.shown.clear();
    ui.Command1->click();
    clock.advance(1s);
    EXPECT_EQ(newLines(),
              (QStringList{kDone, QStringLiteral("未找到模块: COM1 至 COM16 没有可查找的串口")}));
    EXPECT_TRUE(ui.Command1->isEnabled());
}

// Each tick of Timer1 reaches the window's handler, which switches it off, and then
// the scanner's, which may switch it on again: the scanner's must stand.
TEST_F(AutoFindTest, ScannerSwitchingTimer1OnWithinATickStands) {
    loadWithPorts({1});
    ui.Command1->click();
    clock.advance(300ms); // the first attempt: port 1 at 300 waits for its reply
    EXPECT_TRUE(window->Timer1().isEnabled());
    EXPECT_EQ(window->Timer1().interval(), 1200ms);
    clock.advance(1200ms); // its timeout, then the 10 ms gap
    EXPECT_TRUE(window->Timer1().isEnabled());
    EXPECT_EQ(window->Timer1().interval(), 10ms);
    EXPECT_EQ(newLines(), (QStringList{start(1, 300, QStringLiteral("8E1")),
                                       end(1, 300, QStringLiteral("8E1"), false)}));
}

// Right-clicks `at` in the port panel; the menu that comes up, if any.
QMenu* OpenPortMenu(const frmMain& window, QWidget* at) {
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(4, 4), at->mapToGlobal(QPoint(4, 4)));
    QCoreApplication::sendEvent(at, &event);
    auto* menu = window.findChild<QMenu*>(QStringLiteral("portMenu"));
    return menu && menu->isVisible() ? menu : nullptr;
}

struct MenuStep {
    const char* name;
    std::function<void()> act;
    bool enabled;
};

TEST_F(AutoFindTest, PortPanelMenuOffersAutoFindWhenItsHiddenButtonWouldTakeAPress) {
    loadWithPorts({1});
    const MenuStep steps[] = {
        {"after the load", [] {}, true},
        {"port open", [this] { ui.cmdOpenPort->click(); }, false},
        {"port closed", [this] { ui.cmdClosePort->click(); }, true},
        {"scan running", [this] { ui.Command1->click(); }, false},
        {"scan done", [this] { clock.advance(120s); }, true},
    };
    for (const MenuStep& step : steps) {
        SCOPED_TRACE(step.name);
        step.act();
        ASSERT_EQ(ui.Command1->isEnabled(), step.enabled);
        // On the panel's frame and on a list in it alike.
        for (QWidget* at : std::initializer_list<QWidget*>{ui.Frame1, ui.Combt}) {
            QMenu* menu = OpenPortMenu(*window, at);
            ASSERT_NE(menu, nullptr) << at->objectName().toStdString();
            ASSERT_EQ(menu->actions().size(), 1);
            EXPECT_EQ(menu->actions().front()->text(), QStringLiteral("自动查找"));
            EXPECT_EQ(menu->actions().front()->isEnabled(), step.enabled);
            menu->hide();
        }
    }
}

TEST_F(AutoFindTest, PortPanelMenuStartsTheSameScanAsTheButton) {
    loadWithPorts({1});
    ScriptedModule module(clock, lib);
    QMenu* menu = OpenPortMenu(*window, ui.Frame1);
    ASSERT_NE(menu, nullptr);
    menu->actions().front()->trigger();
    EXPECT_FALSE(ui.Command1->isEnabled());
    EXPECT_EQ(window->PendingCmd(), Pending::kAutoFind);
    ASSERT_NE(command->oAC(), nullptr);
    clock.advance(300ms);
    EXPECT_EQ(newLines(), QStringList{start(1, 300, QStringLiteral("8E1"))});
    clock.advance(20s);
    EXPECT_TRUE(scanEnded());
    EXPECT_EQ(ui.Combt->currentText(), QStringLiteral("600"));
}

TEST_F(AutoFindTest, SecondRunStartsAgainFromPort1At300WithAFreshScanner) {
    loadWithPorts({1});
    ScriptedModule module(clock, lib);
    ui.Command1->click();
    QPointer<cAutoComm> first = command->oAC();
    clock.advance(20s);
    ASSERT_TRUE(scanEnded());
    EXPECT_FALSE(first.isNull()) << "kept until its tick handler has long returned";

    markMonitor();
    ui.Command1->click();
    EXPECT_TRUE(first.isNull());
    ASSERT_NE(command->oAC(), nullptr);
    clock.advance(299ms);
    EXPECT_TRUE(newLines().isEmpty());
    clock.advance(1ms);
    EXPECT_EQ(newLines(), QStringList{start(1, 300, QStringLiteral("8E1"))});
    clock.advance(20s);
    EXPECT_TRUE(scanEnded());
    EXPECT_EQ(ui.Combt->currentText(), QStringLiteral("600"));
}

TEST_F(AutoFindTest, RunningAgainMidScanDropsTheOldScanAndStartsOver) {
    loadWithPorts({1});
    ui.Command1->click();
    QPointer<cAutoComm> first = command->oAC();
    clock.advance(2000ms);         // port 1 at 600 is waiting
    ui.Command1->setEnabled(true); // as the close button does
    markMonitor();
    ui.Command1->click();
    EXPECT_TRUE(first.isNull());
    clock.advance(300ms);
    EXPECT_EQ(newLines(), QStringList{start(1, 300, QStringLiteral("8E1"))});
}

TEST_F(AutoFindTest, ReleasedScannerNeitherActsNorLogsAfterAllOK) {
    loadWithPorts({1});
    ScriptedModule module(clock, lib);
    ui.Command1->click();
    QPointer<cAutoComm> scanner = command->oAC();
    clock.advance(20s);
    ASSERT_TRUE(scanEnded());
    ASSERT_FALSE(scanner.isNull());
    markMonitor();

    // A late burst on the closed port: the port object still reports it.
    lib.deliver(1, kReply);
    clock.advance(5s);
    EXPECT_TRUE(newLines().isEmpty());
    EXPECT_FALSE(window->Timer1().isEnabled());

    // Where an event loop runs, the scanner goes as soon as it may.
    QCoreApplication::processEvents();
    EXPECT_TRUE(scanner.isNull());
}

TEST_F(AutoFindTest, ClosingTheWindowMidScanClosesThePortThenReleasesTheScanner) {
    loadWithPorts({1});
    ui.Command1->click();
    QPointer<cAutoComm> scanner = command->oAC();
    clock.advance(400ms);
    ASSERT_TRUE(lib.isOpen(1));
    bool heldWhileOpen = false;
    QObject::connect(window.get(), &frmMain::unloading,
                     [&] { heldWhileOpen = lib.isOpen(1) && command->oAC() == scanner; });
    window->close();
    EXPECT_TRUE(heldWhileOpen);
    EXPECT_TRUE(scanner.isNull());
    EXPECT_EQ(command->oAC(), nullptr);
    EXPECT_FALSE(lib.isOpen(1));
    clock.advance(10s);
}

// The window closes while the scanner's tick handler is pumping the message loop:
// the scanner outlives the unload's release and stops before opening a port.
TEST_F(AutoFindTest, ClosingTheWindowFromInsideTheScannersPumpIsSafe) {
    loadWithPorts({1});
    ui.Command1->click();
    QPointer<cAutoComm> scanner = command->oAC();
    pump.action = [&] {
        pump.action = nullptr;
        window->close();
        EXPECT_FALSE(scanner.isNull());
    };
    lib.clearCalls();
    clock.advance(300ms);
    EXPECT_TRUE(lib.callsNamed("sio_open").empty());
    EXPECT_EQ(newLines(), QStringList{start(1, 300, QStringLiteral("8E1"))});
    clock.advance(10s);
    EXPECT_EQ(newLines(), QStringList{start(1, 300, QStringLiteral("8E1"))});
    QCoreApplication::processEvents();
    EXPECT_TRUE(scanner.isNull());
}

} // namespace
