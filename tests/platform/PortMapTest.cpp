#include "platform/PortMap.h"

#include "FakeSettingsStore.h"
#include "QtPrinters.h"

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

} // namespace
