// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "platform/PortMap.h"
#include "platform/PortName.h"

#include "support/FakeSettingsStore.h"
#include "support/Pty.h"
#include "support/QtPrinters.h"
#include "support/ScratchDir.h"

#include <gtest/gtest.h>

namespace {

QString describe(const PortMap& map) {
    QStringList out;
    for (const auto& e : map.entries()) {
        out << QStringLiteral("%1=%2").arg(e.number).arg(e.device);
    }
    return out.join(QLatin1Char(' '));
}

TEST(PortMap, AdaptersFirstThenTheRestInNaturalOrder) {
    FakeSettingsStore settings;
    const PortMap map =
        PortMap::build(settings, {QStringLiteral("/dev/ttyS10"), QStringLiteral("/dev/ttyS2"),
                                  QStringLiteral("/dev/ttyACM0"), QStringLiteral("/dev/ttyUSB1"),
                                  QStringLiteral("/dev/ttyUSB0")});
    EXPECT_EQ(describe(map), QStringLiteral("1=/dev/ttyACM0 2=/dev/ttyUSB0 3=/dev/ttyUSB1 "
                                            "4=/dev/ttyS2 5=/dev/ttyS10"));
}

TEST(PortMap, ExplicitEntriesHoldTheirNumbersAndAreNotListedTwice) {
    FakeSettingsStore settings;
    settings.setValue(QStringLiteral("Ports"), QStringLiteral("COM1"), QStringLiteral("/tmp/sim"));
    settings.setValue(QStringLiteral("Ports"), QStringLiteral("COM3"),
                      QStringLiteral("/dev/ttyUSB1"));
    settings.setValue(QStringLiteral("Ports"), QStringLiteral("COMX"), QStringLiteral("/dev/x"));
    settings.setValue(QStringLiteral("Ports"), QStringLiteral("COM0"), QStringLiteral("/dev/y"));
    settings.setValue(QStringLiteral("Ports"), QStringLiteral("COM4"), QString());
    const PortMap map =
        PortMap::build(settings, {QStringLiteral("/dev/ttyUSB0"), QStringLiteral("/dev/ttyUSB1"),
                                  QStringLiteral("/dev/ttyS0")});
    EXPECT_EQ(describe(map),
              QStringLiteral("1=/tmp/sim 2=/dev/ttyUSB0 3=/dev/ttyUSB1 4=/dev/ttyS0"));
    EXPECT_EQ(map.device(3), QStringLiteral("/dev/ttyUSB1"));
    EXPECT_TRUE(map.device(5).isEmpty());
}

// An entry that names an adapter through a by-id link takes it; the system's
// name for it gets no number of its own.
TEST(PortMap, AnEntryThroughALinkIsTheDeviceItLeadsTo) {
    Pty adapter;
    ASSERT_TRUE(adapter.ok());
    ScratchDir dir;
    const std::string byId = dir.path("usb-FTDI_FT232R_USB_UART_A10K1234-if00-port0");
    ASSERT_TRUE(adapter.link(byId));
    FakeSettingsStore settings;
    settings.setValue(QStringLiteral("Ports"), QStringLiteral("COM5"),
                      QString::fromStdString(byId));
    const PortMap map = PortMap::build(
        settings, {QString::fromStdString(adapter.slavePath()), QStringLiteral("/dev/ttyUSB1")});
    EXPECT_EQ(describe(map),
              QStringLiteral("1=/dev/ttyUSB1 5=%1").arg(QString::fromStdString(byId)));
}

TEST(PortMap, GatewayAddressesAreEntriesAndNeverPaths) {
    FakeSettingsStore settings;
    const QString rtu = QStringLiteral("rtu+tcp://10.0.0.7:4001");
    const QString tcp = QStringLiteral("tcp://[fe80::1]");
    settings.setValue(QStringLiteral("Ports"), QStringLiteral("COM5"), rtu);
    settings.setValue(QStringLiteral("Ports"), QStringLiteral("COM1"), tcp);
    const PortMap map = PortMap::build(settings, {QStringLiteral("/dev/ttyUSB0")});
    EXPECT_EQ(describe(map), QStringLiteral("1=%1 2=/dev/ttyUSB0 5=%2").arg(tcp, rtu));
    EXPECT_TRUE(map.isNetwork(5));
    EXPECT_TRUE(map.isNetwork(1));
    EXPECT_FALSE(map.isNetwork(2));
    EXPECT_FALSE(map.isNetwork(3)) << "a number with no entry";
}

// Windows numbers its ports itself: each keeps its COM number, a gateway of
// [Ports] holds its number before the system's port of that number, and a device
// path in [Ports] names nothing.
TEST(PortMap, SystemNumbersStayTheSystemsWithGatewaysBeforeThem) {
    FakeSettingsStore settings;
    const QString gateway = QStringLiteral("rtu+tcp://127.0.0.1:4001");
    settings.setValue(QStringLiteral("Ports"), QStringLiteral("COM3"), gateway);
    settings.setValue(QStringLiteral("Ports"), QStringLiteral("COM7"),
                      QStringLiteral("/dev/ttyUSB0"));
    settings.setValue(QStringLiteral("Ports"), QStringLiteral("COMX"), gateway);
    const PortMap map = PortMap::withSystemNumbers(settings, {{12, QStringLiteral("COM12")},
                                                              {3, QStringLiteral("COM3")},
                                                              {1, QStringLiteral("COM1")},
                                                              {0, QStringLiteral("LPT1")}});
    EXPECT_EQ(describe(map), QStringLiteral("1=COM1 3=%1 12=COM12").arg(gateway));
    EXPECT_TRUE(map.isNetwork(3));
    EXPECT_TRUE(map.device(7).isEmpty());
}

struct WindowsNameCase {
    int number;
    const char* name;
};

TEST(PortName, WindowsNamesPortNAsCOMnWithoutAMap) {
    const WindowsNameCase cases[] = {
        {1, "COM1"}, {9, "COM9"}, {10, "COM10"}, {100, "COM100"}, {0, ""}, {-3, ""},
    };
    for (const WindowsNameCase& c : cases) {
        SCOPED_TRACE(c.number);
        EXPECT_EQ(WindowsPortName(c.number), QString::fromLatin1(c.name));
    }
}

TEST(PortName, FollowsThePlatformsRule) {
    const PortMap map({{3, QStringLiteral("/dev/ttyUSB0")}});
#ifdef Q_OS_WIN
    EXPECT_EQ(PortName(map, 3), QStringLiteral("COM3"));
    EXPECT_EQ(PortName(map, 4), QStringLiteral("COM4"));
#else
    EXPECT_EQ(PortName(map, 3), QStringLiteral("/dev/ttyUSB0"));
    EXPECT_TRUE(PortName(map, 4).isEmpty());
#endif
}

} // namespace
