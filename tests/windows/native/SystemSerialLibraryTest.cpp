// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The console's serial library as the Windows build makes it, under Wine: the
// port list from the system's registry of serial ports, and a listed port read
// through the Win32 serial library behind it. TM_MODULE_PORT names the COM port
// whose other end is a virtual module at station 1, 9600 8N1.
#include "platform/MappedSerialLibrary.h"
#include "platform/PortMap.h"
#include "platform/QtSettingsStore.h"
#include "platform/SerialCodes.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

int modulePort() {
    const char* port = std::getenv("TM_MODULE_PORT");
    return port != nullptr ? std::atoi(port) : 0;
}

constexpr int kBaud9600 = 12;
constexpr int kLine8N1 = serialcodes::kData8 | serialcodes::kStop1 | serialcodes::kParityNone;

TEST(SystemSerialLibraryOnWindows, ListsTheRegistrysPortsAtTheirNumbersAndReadsTheModule) {
    ASSERT_GT(modulePort(), 0) << "TM_MODULE_PORT names no port";
    QTemporaryDir dir;
    QtSettingsStore settings(dir.filePath(QStringLiteral("tmconsole.ini")));
    settings.setValue(QStringLiteral("Ports"), QStringLiteral("COM2"),
                      QStringLiteral("tcp://127.0.0.1:1502"));
    const PortMap map = PortMap::fromSystem(settings);
    EXPECT_EQ(map.device(modulePort()), QStringLiteral("COM%1").arg(modulePort()));
    EXPECT_TRUE(map.isNetwork(2)) << "a gateway of [Ports]";

    const std::unique_ptr<MappedSerialLibrary> library = MakeSystemSerialLibrary(map);
    EXPECT_NE(library->sio_open(2), 0) << "a gateway is no serial port";
    EXPECT_NE(library->sio_open(99), 0) << "a port the registry does not list";
    ASSERT_EQ(library->sio_open(modulePort()), 0);
    ASSERT_EQ(library->sio_ioctl(modulePort(), kBaud9600, kLine8N1), 0);
    const std::uint8_t request[] = {0x01, 0x03, 0x00, 0x28, 0x00, 0x04, 0xC4, 0x01};
    ASSERT_EQ(library->sio_write(modulePort(), request, sizeof request), 8);
    std::vector<std::uint8_t> reply;
    const auto until = std::chrono::steady_clock::now() + 1s;
    while (reply.size() < 13 && std::chrono::steady_clock::now() < until) {
        std::uint8_t chunk[64];
        const int n = library->sio_read(modulePort(), chunk, sizeof chunk);
        reply.insert(reply.end(), chunk, chunk + std::max(n, 0));
        std::this_thread::sleep_for(10ms);
    }
    ASSERT_EQ(reply.size(), 13u);
    EXPECT_EQ(std::vector<std::uint8_t>(reply.begin(), reply.begin() + 5),
              (std::vector<std::uint8_t>{0x01, 0x03, 0x08, 0x00, 0xFD}))
        << "25.3 in CH1";
    EXPECT_EQ(library->sio_close(modulePort()), 0);
}

} // namespace
