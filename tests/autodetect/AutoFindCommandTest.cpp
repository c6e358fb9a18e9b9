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

using namespace std::chrono_literals;

namespace {

using scanlines::end;
using scanlines::kDone;
using scanlines::start;

// Rates that a port which opens but has no module goes through, in order.
const QList<int> kScanRates = {300,   600,   1200,  2400,  4800,  9600,
                               19200, 38400, 56000, 57600, 115200};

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

    PumpWithAction pump;
    std::unique_ptr<AutoFindCommand> command;
    QString shownBefore;
};

struct ReplyCase {
    const char* name;
    ByteArray bytes;
};

class AutoFindReply : public AutoFindTest, public testing::WithParamInterface<ReplyCase> {};

TEST_P(AutoFindReply, ModuleOnPort1At600IsLoggedAndSelected) {
    loadWithPorts({1, 2});
    ui.ComboPort->setCurrentIndex(1);
    ui.Combt->setCurrentIndex(5);
    ScriptedModule module(clock, lib);
    module.reply = GetParam().bytes;
    ui.Command1->click();
    EXPECT_FALSE(ui.Command1->isEnabled());
    EXPECT_EQ(window->PendingCmd(), Pending::kAutoFind);
    ASSERT_NE(command->oAC(), nullptr);

    clock.advance(10s);
    const QStringList expected = {start(1, 300),
                                  end(1, 300, false),
                                  start(1, 600),
                                  QStringLiteral("收到: "),
                                  QStringLiteral("    ") + FrameText(GetParam().bytes),
                                  end(1, 600, true),
                                  kDone};
    EXPECT_EQ(newLines(), expected);
    EXPECT_EQ(ui.ComboPort->currentText(), QStringLiteral("COM1"));
    EXPECT_EQ(ui.Combt->currentText(), QStringLiteral("600"));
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

TEST_F(AutoFindTest, AnsweringPortIsSelectedAmongTheListedOnes) {
    loadWithPorts({3, 4});
    ui.ComboPort->setCurrentIndex(0);
    ui.Combt->setCurrentIndex(7);
    ScriptedModule module(clock, lib);
    module.port = 4;
    module.rates = {300};
    ui.Command1->click();
    clock.advance(30s);

    QStringList expected;
    for (int port : {1, 2}) {
        expected << start(port, 300) << end(port, 300, false);
    }
    for (int rate : kScanRates) {
        expected << start(3, rate) << end(3, rate, false);
    }
    expected << start(4, 300) << QStringLiteral("收到: ")
             << QStringLiteral("    ") + FrameText(kReply) << end(4, 300, true) << kDone;
    EXPECT_EQ(newLines(), expected);
    EXPECT_EQ(ui.ComboPort->currentText(), QStringLiteral("COM4"));
    EXPECT_EQ(ui.Combt->currentText(), QStringLiteral("300"));
}

TEST_F(AutoFindTest, AnsweringPortMissingFromTheListKeepsThePortButSelectsTheRate) {
    loadWithPorts({3});
    ui.ComboPort->setCurrentIndex(0);
    lib.openable = {3, 5};
    ScriptedModule module(clock, lib);
    module.port = 5;
    module.rates = {2400};
    ui.Command1->click();
    clock.advance(60s);
    ASSERT_FALSE(newLines().isEmpty());
    EXPECT_EQ(newLines().back(), kDone);
    EXPECT_TRUE(newLines().contains(end(5, 2400, true)));
    EXPECT_EQ(ui.ComboPort->currentText(), QStringLiteral("COM3"));
    EXPECT_EQ(ui.Combt->currentText(), QStringLiteral("2400"));
}

struct FieldCase {
    const char* name;
    bool modulePresent;
};

class AutoFindFields : public AutoFindTest, public testing::WithParamInterface<FieldCase> {};

TEST_P(AutoFindFields, BlankTheModuleFieldsAndSelect300InBt) {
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
    EXPECT_EQ(ui.CH1->text(), QStringLiteral(" "));
    EXPECT_EQ(ui.just1->text(), QStringLiteral(" "));
    EXPECT_EQ(ui.fhGPRSaddr->text(), QStringLiteral(" "));
    EXPECT_EQ(ui.bt->currentText(), QStringLiteral("300"));
    EXPECT_EQ(newLines().back(), kDone);
}

INSTANTIATE_TEST_SUITE_P(Modules, AutoFindFields,
                         testing::Values(FieldCase{"Answering", true}, FieldCase{"Absent", false}),
                         [](const testing::TestParamInfo<FieldCase>& info) {
                             return std::string(info.param.name);
                         });

TEST_F(AutoFindTest, NoModuleAnywhereEndsAfterPort16AndKeepsTheSelections) {
    loadWithPorts({2});
    ui.ComboPort->setCurrentIndex(0);
    ui.Combt->setCurrentIndex(4);
    ui.Command1->click();
    clock.advance(120s);
    QStringList expected = {start(1, 300), end(1, 300, false)};
    for (int rate : kScanRates) {
        expected << start(2, rate) << end(2, rate, false);
    }
    for (int port = 3; port <= 16; ++port) {
        expected << start(port, 300) << end(port, 300, false);
    }
    expected << kDone;
    EXPECT_EQ(newLines(), expected);
    EXPECT_EQ(ui.ComboPort->currentText(), QStringLiteral("COM2"));
    EXPECT_EQ(ui.Combt->currentText(), QStringLiteral("4800"));
    EXPECT_FALSE(window->Timer1().isEnabled());
    EXPECT_EQ(window->Timer1().interval(), 10ms);
}

// A gateway's serial rate is set on the gateway, so there is nothing to find there: the
// scan passes its numbers over without opening them.
TEST_F(AutoFindTest, NetworkPortsOfTheMapAreLeftOut) {
    const PortMap map({{2, QStringLiteral("rtu+tcp://10.0.0.7:4001")},
                       {3, QStringLiteral("tcp://gateway.plant")}});
    portMap = &map;
    loadWithPorts({2, 3});
    lib.clearCalls();
    ui.Command1->click();
    clock.advance(120s);
    QStringList expected = {start(1, 300), end(1, 300, false)};
    for (int port = 4; port <= 16; ++port) {
        expected << start(port, 300) << end(port, 300, false);
    }
    expected << kDone;
    EXPECT_EQ(newLines(), expected);
    for (const auto& call : lib.callsNamed("sio_open")) {
        EXPECT_TRUE(call.port != 2 && call.port != 3) << call.port;
    }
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
    EXPECT_EQ(newLines(), (QStringList{start(1, 300), end(1, 300, false)}));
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
    EXPECT_EQ(newLines(), QStringList{start(1, 300)});
    clock.advance(10s);
    EXPECT_EQ(newLines().back(), kDone);
    EXPECT_EQ(ui.Combt->currentText(), QStringLiteral("600"));
}

TEST_F(AutoFindTest, SecondRunStartsAgainFromPort1At300WithAFreshScanner) {
    loadWithPorts({1});
    ScriptedModule module(clock, lib);
    ui.Command1->click();
    QPointer<cAutoComm> first = command->oAC();
    clock.advance(10s);
    ASSERT_EQ(newLines().back(), kDone);
    EXPECT_FALSE(first.isNull()) << "kept until its tick handler has long returned";

    markMonitor();
    ui.Command1->click();
    EXPECT_TRUE(first.isNull());
    ASSERT_NE(command->oAC(), nullptr);
    clock.advance(299ms);
    EXPECT_TRUE(newLines().isEmpty());
    clock.advance(1ms);
    EXPECT_EQ(newLines(), QStringList{start(1, 300)});
    clock.advance(10s);
    EXPECT_EQ(newLines().back(), kDone);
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
    EXPECT_EQ(newLines(), QStringList{start(1, 300)});
}

TEST_F(AutoFindTest, ReleasedScannerNeitherActsNorLogsAfterAllOK) {
    loadWithPorts({1});
    ScriptedModule module(clock, lib);
    ui.Command1->click();
    QPointer<cAutoComm> scanner = command->oAC();
    clock.advance(10s);
    ASSERT_EQ(newLines().back(), kDone);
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
    EXPECT_EQ(newLines(), QStringList{start(1, 300)});
    clock.advance(10s);
    EXPECT_EQ(newLines(), QStringList{start(1, 300)});
    QCoreApplication::processEvents();
    EXPECT_TRUE(scanner.isNull());
}

} // namespace
