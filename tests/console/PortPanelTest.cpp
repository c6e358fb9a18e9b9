// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "support/ConsoleFixture.h"

#include "platform/PortMap.h"
#include "platform/SerialCodes.h"

#include <QSignalSpy>

#include <cerrno>
#include <optional>
#include <set>

namespace {

// Checks the port panel of the main window against a fake serial library: how the list is filled,
// what is stored and restored, and which buttons are enabled after an open, a close or a lost
// device. A test sets the ports that can be opened, the settings and sometimes a port map, then
// calls load(), or openPort() for a console with its port already open. Next it works the controls
// and reads back the widgets, the library's recorded calls, the stored values and the message
// boxes. Loops that load again clear the settings first where a stored choice would reach into the
// next case.
QStringList Entries(const QComboBox* list) {
    QStringList entries;
    for (int i = 0; i < list->count(); ++i) {
        entries << list->itemText(i);
    }
    return entries;
}

using PortPanel = ConsoleFixture;

TEST_F(PortPanel, FirstRunSelectsTheFirstPortAndTheDesignDefaults) {
    lib.openable = {1, 3};
    load();
    EXPECT_TRUE(window->AllowMonitor);
    EXPECT_EQ(Entries(ui.ComboPort), QStringList({"COM1", "COM3"}));
    EXPECT_EQ(ui.ComboPort->currentText(), QStringLiteral("COM1"));
    EXPECT_EQ(ui.Combt->currentText(), QStringLiteral("300"));
    EXPECT_EQ(ui.StopBit->currentText(), QStringLiteral("1"));
    EXPECT_EQ(ui.Parity->currentText(), QStringLiteral("None"));
    // These three lists start with nothing chosen, unlike the panel's own lists above, which start
    // at their first entry.
    for (QComboBox* list : {ui.bt, ui.usart_stop, ui.usart_PS}) {
        EXPECT_EQ(list->currentIndex(), -1);
    }
    EXPECT_TRUE(ui.ComboPort->isEnabled());
    EXPECT_TRUE(ui.cmdOpenPort->isEnabled());
    EXPECT_FALSE(ui.cmdClosePort->isEnabled());
    EXPECT_TRUE(boxes.shown.empty());
    // The enumeration closes every number it tries, so no port is left open.
    EXPECT_FALSE(lib.isOpen(1));
    EXPECT_FALSE(lib.isOpen(3));
}

TEST_F(PortPanel, NoPortSaysSoOnceAndStillRestoresTheBaudRate) {
    // The rate is stored as a position in the list, not as a number of baud: position 5 is 9600.
    // It must be restored even though there is no port to go with it.
    settings.setValue("Config", "Baudrate", "5");
    load();
    ASSERT_EQ(boxes.shown.size(), 1U);
    EXPECT_EQ(boxes.shown[0].icon, RecordingMessageBoxes::Icon::Information);
    EXPECT_EQ(boxes.shown[0].title, QStringLiteral("警告"));
    EXPECT_EQ(boxes.shown[0].text, QStringLiteral("未发现串口!"));
    EXPECT_EQ(ui.ComboPort->count(), 0);
    EXPECT_EQ(ui.Combt->currentText(), QStringLiteral("9600"));

    lib.clearCalls();
    EXPECT_TRUE(ui.cmdOpenPort->isEnabled());
    ui.cmdOpenPort->click();
    // With nothing chosen, pressing open does not reach the library and brings up no second box.
    EXPECT_TRUE(lib.calls().empty());
    EXPECT_EQ(boxes.shown.size(), 1U);
}

// An empty optional means that the key is absent, which differs from a stored empty text: the
// first selects position 0, the second nothing.
struct StoredCase {
    std::optional<const char*> stored;
    int selected;
};

TEST_F(PortPanel, StoredPortPositionIsZeroBasedAndAnythingElseSelectsNothing) {
    // The list holds COM2, COM4 and COM6, so "2" selects COM6, the entry at position 2, and not
    // COM2. "3" is one past the end, and the last value is too large for a 32-bit integer.
    const StoredCase cases[] = {{std::nullopt, 0}, {"0", 0},           {"1", 1},    {"2", 2},
                                {"3", -1},         {"-1", -1},         {"abc", -1}, {"", -1},
                                {"1.5", -1},       {"99999999999", -1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored.value_or("(absent)"));
        settings.values.clear();
        if (c.stored) {
            settings.setValue("Config", "ComPort", *c.stored);
        }
        lib.openable = {2, 4, 6};
        load();
        EXPECT_EQ(ui.ComboPort->currentIndex(), c.selected);
    }
}

// The port is stored by its name: the device or gateway behind it where the map
// names one, else "COMn"; a stored name that nothing in the list has selects
// nothing, so that another port is never opened in its place.
TEST_F(PortPanel, StoredPortNameIsFoundAgainWhereverTheListPutsIt) {
    const PortMap map({{1, QStringLiteral("/dev/ttyS0")},
                       {4, QStringLiteral("/dev/ttyUSB0")},
                       {7, QStringLiteral("rtu+tcp://10.0.0.7:4001")}});
    // Both names of a port are accepted: "COM1" finds its entry although the map names a device
    // behind it, and "com4" shows that case does not matter. The last two are in neither the map
    // nor the list.
    const struct {
        const char* stored;
        const char* selected; // "" for none
    } cases[] = {{"/dev/ttyUSB0", "COM4"}, {"rtu+tcp://10.0.0.7:4001", "COM7"},
                 {"COM1", "COM1"},         {"com4", "COM4"},
                 {"/dev/ttyACM3", ""},     {"COM9", ""}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        settings.values.clear();
        settings.setValue("Config", "ComPort", QString::fromUtf8(c.stored));
        portMap = &map;
        lib.openable = {1, 4, 7};
        load();
        EXPECT_EQ(ui.ComboPort->currentText(), QString::fromLatin1(c.selected));
    }
}

TEST_F(PortPanel, StoredBaudPositionOutsideTheTwelveRatesSelectsNothing) {
    // Valid positions run from 0 to 11. 65541 is 65536 + 5: cut to 16 bits it would pass for
    // position 5 and select 9600, so the whole number has to be checked against the range.
    const StoredCase cases[] = {{std::nullopt, 0}, {"0", 0},   {"8", 8},  {"11", 11},
                                {"12", -1},        {"-1", -1}, {"x", -1}, {"65541", -1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored.value_or("(absent)"));
        settings.values.clear();
        if (c.stored) {
            settings.setValue("Config", "Baudrate", *c.stored);
        }
        lib.openable = {1};
        load();
        EXPECT_EQ(ui.Combt->currentIndex(), c.selected);
    }
}

TEST_F(PortPanel, OpenUsesTheChosenLineAndTheNextRunRestoresTheChoice) {
    lib.openable = {2, 10, 100};
    load();
    // Position 2 is COM100 only if the list is in order of number; sorted as text, COM2 would come
    // last.
    ui.ComboPort->setCurrentIndex(2);
    ui.Combt->setCurrentIndex(5);
    ui.StopBit->setCurrentIndex(1);
    ui.Parity->setCurrentIndex(2);
    ui.cmdOpenPort->click();

    ASSERT_TRUE(lib.isOpen(100));
    EXPECT_EQ(lib.baudRate(100), 9600);
    // The line mode joins the data bits, stop bits and parity in one value: stop entry 1 gives two
    // bits, parity entry 2 gives even.
    EXPECT_EQ(lib.lineMode(100),
              serialcodes::kData8 | serialcodes::kStop2 | serialcodes::kParityEven);
    EXPECT_FALSE(ui.ComboPort->isEnabled());
    EXPECT_FALSE(ui.cmdOpenPort->isEnabled());
    EXPECT_TRUE(ui.cmdClosePort->isEnabled());
    EXPECT_TRUE(ui.Combt->isEnabled());
    EXPECT_FALSE(ui.Command1->isEnabled());
    // Without a map the port is stored as its COM name, while the rate is stored as its position.
    EXPECT_EQ(settings.value("Config", "ComPort", ""), QStringLiteral("COM100"));
    EXPECT_EQ(settings.value("Config", "Baudrate", ""), QStringLiteral("5"));

    window->close();
    // The settings outlive the window, so this load stands for the next start of the program.
    load();
    EXPECT_EQ(ui.ComboPort->currentText(), QStringLiteral("COM100"));
    EXPECT_EQ(ui.Combt->currentText(), QStringLiteral("9600"));
}

TEST_F(PortPanel, RateWithoutALibraryCodeLeavesThePortClosedSilentlyButStoresTheChoice) {
    for (const char* rate : {"43000", "56000"}) {
        SCOPED_TRACE(rate);
        lib.openable = {1, 2};
        load();
        ui.ComboPort->setCurrentIndex(1);
        ui.Combt->setCurrentText(QString::fromLatin1(rate));
        ui.cmdOpenPort->click();
        EXPECT_FALSE(window->oComm().PortOpen());
        // Filling the list tries 100 port numbers, one open for each. A count of exactly 100 shows
        // that the button added none. The calls are cleared at the end of each round to keep the
        // count right for the next rate.
        EXPECT_EQ(lib.callsNamed("sio_open").size(), 100U) << "only the enumeration opens";
        EXPECT_TRUE(ui.cmdOpenPort->isEnabled());
        EXPECT_FALSE(ui.cmdClosePort->isEnabled());
        EXPECT_FALSE(ui.Command1->isEnabled());
        EXPECT_TRUE(boxes.shown.empty());
        // The choice is stored even though the port did not open.
        EXPECT_EQ(settings.value("Config", "ComPort", ""), QStringLiteral("COM2"));
        EXPECT_EQ(settings.value("Config", "Baudrate", ""),
                  QString::number(ui.Combt->currentIndex()));
        lib.clearCalls();
    }
}

TEST_F(PortPanel, CloseClosesThePortAndOffersTheOpenButtonAgain) {
    openPort();
    ui.cmdClosePort->click();
    EXPECT_FALSE(lib.isOpen(kPort));
    EXPECT_FALSE(window->oComm().PortOpen());
    EXPECT_TRUE(ui.ComboPort->isEnabled());
    EXPECT_TRUE(ui.cmdOpenPort->isEnabled());
    EXPECT_FALSE(ui.cmdClosePort->isEnabled());
    // Command1 is disabled while the port is open and comes back with the close.
    EXPECT_TRUE(ui.Command1->isEnabled());
}

TEST_F(PortPanel, UnloadTellsListenersBeforeItClosesThePort) {
    openPort();
    // Stays empty if the signal does not come at all, which tells that case from a signal that
    // comes when the port is already closed.
    std::optional<bool> openWhenTold;
    QObject::connect(window.get(), &frmMain::unloading,
                     [&] { openWhenTold = lib.isOpen(kPort) && window->oComm().PortOpen(); });
    window->close();
    ASSERT_TRUE(openWhenTold.has_value());
    EXPECT_TRUE(*openWhenTold);
    EXPECT_FALSE(lib.isOpen(kPort));
    // A late reply timer tick after the unload finds nothing to do.
    window->Timer1().setEnabled(true);
    // Nothing is checked after this: the test passes if the tick runs without crashing on the
    // closed port.
    clock.advance(std::chrono::milliseconds(1000));
}

TEST_F(PortPanel, PortListToolTipNamesTheDeviceBehindEachEntry) {
    const PortMap map({{1, QStringLiteral("/dev/ttyUSB0")}, {9, QStringLiteral("/tmp/link")}});
    portMap = &map;
    lib.openable = {1, 9};
    load();
    // An entry's own tip gives just its device; the tip of the whole list pairs each number with
    // its device.
    EXPECT_EQ(ui.ComboPort->itemData(1, Qt::ToolTipRole).toString(), QStringLiteral("/tmp/link"));
    EXPECT_TRUE(ui.ComboPort->toolTip().contains(QStringLiteral("COM1 = /dev/ttyUSB0")));
    EXPECT_TRUE(ui.ComboPort->toolTip().contains(QStringLiteral("COM9 = /tmp/link")));
}

TEST_F(PortPanel, DevicesThisUserMayNotOpenAreNamedOnceWithTheFix) {
    // One device stands behind both number 1 and number 4, yet it may be named only once.
    const PortMap map({{1, QStringLiteral("/dev/ttyUSB0")},
                       {2, QStringLiteral("/dev/ttyS0")},
                       {3, QStringLiteral("/dev/ttyUSB1")},
                       {4, QStringLiteral("/dev/ttyUSB0")}});
    portMap = &map;
    accessError = [](const QString& device) {
        if (device == QStringLiteral("/dev/ttyUSB0")) {
            return EACCES;
        }
        // Only a refused permission is worth the advice. A device that does not exist, here
        // /dev/ttyUSB1, gets no warning, so the count below stays at 1.
        return device == QStringLiteral("/dev/ttyUSB1") ? ENOENT : 0;
    };
    load();
    const QString text = monitor();
    EXPECT_EQ(text.count(QStringLiteral("无权访问串口")), 1);
    EXPECT_TRUE(text.contains(QStringLiteral("无权访问串口 /dev/ttyUSB0：请将用户加入")));
    EXPECT_TRUE(text.contains(QStringLiteral("sudo usermod -aG")));
    EXPECT_TRUE(text.contains(QStringLiteral("后重新登录")));
    // The warning stands in the monitor when the box about no ports comes up.
    ASSERT_EQ(boxes.shown.size(), 1U);
    EXPECT_EQ(boxes.shown[0].text, QStringLiteral("未发现串口!"));
}

// The user opens the port list while no port is open: it is made anew from
// the ports that open now.
void OpenPortList(const ConsoleControls& ui) {
    ui.ComboPort->showPopup();
    ui.ComboPort->hidePopup();
}

// The chosen value is a position in the list made from the ports before, with -1 for none. An
// empty selected text means that nothing is chosen after the change.
struct ReplugCase {
    const char* name;
    std::set<int> before;
    int chosen;
    std::set<int> after;
    QStringList entries;
    QString selected;
};

TEST_F(PortPanel, PortListFollowsTheAdaptersAndKeepsTheChoiceWhileItIsThere) {
    // The choice follows the port and not its position: in the second case COM5 moves from
    // position 2 to 1 and stays chosen. When the chosen port goes, no other takes its place, and a
    // port that turns up in an empty list is not chosen either.
    const ReplugCase cases[] = {
        {"one plugged in", {1, 3}, 1, {1, 3, 5}, {"COM1", "COM3", "COM5"}, "COM3"},
        {"another pulled out", {1, 3, 5}, 2, {3, 5}, {"COM3", "COM5"}, "COM5"},
        {"the chosen one pulled out", {1, 3}, 1, {1}, {"COM1"}, ""},
        {"all pulled out", {2}, 0, {}, {}, ""},
        {"none before", {}, -1, {4}, {"COM4"}, ""},
    };
    for (const ReplugCase& c : cases) {
        SCOPED_TRACE(c.name);
        settings.values.clear();
        lib.openable = c.before;
        load();
        ui.ComboPort->setCurrentIndex(c.chosen);
        lib.openable = c.after;
        // The load itself shows the box when no port is there, as in the last case, so only boxes
        // from the reopened list are counted.
        boxes.shown.clear();
        OpenPortList(ui);
        EXPECT_EQ(Entries(ui.ComboPort), c.entries);
        EXPECT_EQ(ui.ComboPort->currentText(), c.selected);
        EXPECT_TRUE(boxes.shown.empty()) << "only the load says that no port was found";
        EXPECT_FALSE(lib.isOpen(1) || lib.isOpen(3) || lib.isOpen(5));
    }
}

TEST_F(PortPanel, PortListIsLeftAloneWhileAPortIsOpen) {
    openPort();
    // A new port that would be listed if the list were made again; the unchanged entries show that
    // it was not.
    lib.openable.insert(7);
    OpenPortList(ui);
    // Enumerating closes every number, the open one too.
    EXPECT_TRUE(lib.callsNamed("sio_open").empty());
    EXPECT_TRUE(lib.callsNamed("sio_close").empty());
    EXPECT_TRUE(lib.isOpen(kPort));
    EXPECT_EQ(Entries(ui.ComboPort), QStringList({"COM3"}));
}

TEST_F(PortPanel, PortListIsMadeFromTheMapAsItIsNowAndKeepsTheChosenDevice) {
    // Two adapters; the first is pulled out, so the second takes number 1.
    PortMap map({{1, QStringLiteral("/dev/ttyUSB0")}, {2, QStringLiteral("/dev/ttyUSB1")}});
    portMap = &map;
    // Stands for the system's rescan. It changes the map in place, as portMap points to this very
    // object, and the list must be made after it.
    rescanPorts = [&] {
        map = PortMap({{1, QStringLiteral("/dev/ttyUSB1")}});
        lib.openable = {1};
    };
    lib.openable = {1, 2};
    load();
    ui.ComboPort->setCurrentIndex(1);
    OpenPortList(ui);
    EXPECT_EQ(Entries(ui.ComboPort), QStringList({"COM1"}));
    // The chosen device was number 2 and is now number 1. Matching by number would find no COM2
    // and drop the choice.
    EXPECT_EQ(ui.ComboPort->currentIndex(), 0);
    EXPECT_EQ(ui.ComboPort->toolTip(), QStringLiteral("COM1 = /dev/ttyUSB1"));
}

TEST_F(PortPanel, OpeningAPortThatVanishedFailsAsAnyFailedOpen) {
    lib.openable = {2, 3};
    load();
    ui.ComboPort->setCurrentIndex(1);
    // Goes away after the list was made, so COM3 is still on offer when the button is pressed.
    lib.unplug(3);
    ui.cmdOpenPort->click();
    EXPECT_FALSE(window->oComm().PortOpen());
    EXPECT_TRUE(ui.cmdOpenPort->isEnabled());
    EXPECT_FALSE(ui.cmdClosePort->isEnabled());
    EXPECT_FALSE(ui.Command1->isEnabled());
    EXPECT_TRUE(boxes.shown.empty());
    EXPECT_EQ(settings.value("Config", "ComPort", ""), QStringLiteral("COM3"));
}

// The mapped flag decides whether the lost line names the device after the COM name. The line is
// given without its break, which the test adds.
struct VanishCase {
    const char* name;
    bool mapped;
    bool allowMonitor;
    QString lostLine;
};

TEST_F(PortPanel, DeviceThatVanishesWhileOpenIsReportedOnceAndThePanelShowsClosed) {
    const PortMap map({{kPort, QStringLiteral("/dev/ttyUSB0")}});
    const VanishCase cases[] = {
        {"mapped", true, true, "串口 COM3 (/dev/ttyUSB0) 已断开，请检查连接后重新打开"},
        {"unmapped", false, true, "串口 COM3 已断开，请检查连接后重新打开"},
        {"frame lines off", true, false, "串口 COM3 (/dev/ttyUSB0) 已断开，请检查连接后重新打开"},
    };
    for (const VanishCase& c : cases) {
        SCOPED_TRACE(c.name);
        portMap = c.mapped ? &map : nullptr;
        // Each case a first run: the port stored by the last one is a device
        // that a run without the map does not list.
        settings.values.clear();
        openPort();
        window->AllowMonitor = c.allowMonitor;
        // Compared whole below, so that a frame line logged beside the report would fail the test
        // too.
        const QString before = monitor();
        lib.unplug(kPort);
        // The loss comes to light when a request is sent. The report appears even with
        // AllowMonitor off, which silences frames but not this line.
        ui.Command8->click();

        EXPECT_EQ(monitor(), before + c.lostLine + QStringLiteral("\n"));
        EXPECT_FALSE(window->oComm().PortOpen());
        EXPECT_TRUE(ui.ComboPort->isEnabled());
        EXPECT_TRUE(ui.cmdOpenPort->isEnabled());
        EXPECT_FALSE(ui.cmdClosePort->isEnabled());
        EXPECT_TRUE(ui.Command1->isEnabled());
        EXPECT_TRUE(boxes.shown.empty());

        // The next press finds the port closed, as after 关闭.
        ui.Command9->click();
        ASSERT_EQ(boxes.shown.size(), 1U);
        EXPECT_EQ(boxes.shown[0].text, QStringLiteral("串口未打开!"));
        EXPECT_EQ(monitor().count(QStringLiteral("已断开")), 1);
        boxes.shown.clear();
    }
}

TEST_F(PortPanel, DeviceBackAfterAVanishOpensAndTakesFramesAgain) {
    openPort();
    lib.unplug(kPort);
    ui.Command8->click();
    ASSERT_FALSE(window->oComm().PortOpen());

    // Plugged in again. The same window goes on, without a new load, so nothing left from the loss
    // may stand in the way of the open.
    lib.openable = {kPort};
    ui.cmdOpenPort->click();
    ASSERT_TRUE(window->oComm().PortOpen());
    ui.Command8->click();
    // Slave 1, function 3, one register from 0x0028, then the two checksum bytes.
    EXPECT_EQ(lastFrameSent(), QStringLiteral("01 03 00 28 00 01 04 02"));
    EXPECT_TRUE(monitor().endsWith(QStringLiteral("发送: \n01 03 00 28 00 01 04 02\n")));
    EXPECT_TRUE(boxes.shown.empty());
}

// Entries added to [Ports] renumber the system's devices: the port chosen last
// time is found again by its device, at the next start and while the console
// runs, when the list is made again.
TEST_F(PortPanel, PortIsFoundAgainByNameAfterEntriesAreAdded) {
    PortMap map({{1, QStringLiteral("/dev/ttyUSB0")}, {2, QStringLiteral("/dev/ttyUSB1")}});
    portMap = &map;
    lib.openable = {1, 2};
    load();
    ui.ComboPort->setCurrentIndex(1);
    ui.cmdOpenPort->click();
    ASSERT_TRUE(lib.isOpen(2));
    // With a map, the device name is stored in place of "COM2", and this is what lets the port be
    // found under another number.
    EXPECT_EQ(settings.value("Config", "ComPort", ""), QStringLiteral("/dev/ttyUSB1"));
    window->close();

    // COM1=/dev/ttyS0 added: the adapters move up one number.
    map = PortMap({{1, QStringLiteral("/dev/ttyS0")},
                   {2, QStringLiteral("/dev/ttyUSB0")},
                   {3, QStringLiteral("/dev/ttyUSB1")}});
    lib.openable = {1, 2, 3};
    load();
    // COM2 is now /dev/ttyUSB0, so going by the old number would have opened the other adapter.
    EXPECT_EQ(ui.ComboPort->currentText(), QStringLiteral("COM3"));

    // And again while it runs: COM2=/tmp/ttyMODULE added.
    rescanPorts = [&] {
        map = PortMap({{1, QStringLiteral("/dev/ttyS0")},
                       {2, QStringLiteral("/tmp/ttyMODULE")},
                       {3, QStringLiteral("/dev/ttyUSB0")},
                       {4, QStringLiteral("/dev/ttyUSB1")}});
        lib.openable = {1, 2, 3, 4};
    };
    window->close();
    load();
    // The load chose /dev/ttyUSB1 in a map of three or four entries; making the list again has to
    // end at its newest number, 4, in either case.
    OpenPortList(ui);
    EXPECT_EQ(ui.ComboPort->currentText(), QStringLiteral("COM4"));
    ui.cmdOpenPort->click();
    // The number handed to the library must follow the new map as well, not just the text in the
    // list.
    EXPECT_TRUE(lib.isOpen(4));
}

} // namespace
