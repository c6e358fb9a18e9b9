// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "platform/win32/Win32SerialLibrary.h"
#include "platform/SerialCodes.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

// The COM port whose other end is a virtual module at station 1, 9600 8N1.
int modulePort() {
    const char* port = std::getenv("TM_MODULE_PORT");
    return port != nullptr ? std::atoi(port) : 0;
}

constexpr int kBaud9600 = 12;
constexpr int kLine8N1 = serialcodes::kData8 | serialcodes::kStop1 | serialcodes::kParityNone;

class Win32SerialLibraryTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_GT(modulePort(), 0) << "TM_MODULE_PORT names no port";
        ASSERT_EQ(library.sio_open(modulePort()), 0);
        ASSERT_EQ(library.sio_ioctl(modulePort(), kBaud9600, kLine8N1), 0);
        ASSERT_EQ(library.sio_flowctrl(modulePort(), 0), 0);
        ASSERT_EQ(library.sio_DTR(modulePort(), 1), 0);
        ASSERT_EQ(library.sio_RTS(modulePort(), 1), 0);
    }

    // What arrives within a second, polled as the serial port object polls.
    std::vector<std::uint8_t> readFor(std::size_t want) {
        std::vector<std::uint8_t> got;
        const auto until = std::chrono::steady_clock::now() + 1s;
        while (got.size() < want && std::chrono::steady_clock::now() < until) {
            std::uint8_t chunk[1024];
            const int n = library.sio_read(modulePort(), chunk, sizeof chunk);
            got.insert(got.end(), chunk, chunk + std::max(n, 0));
            std::this_thread::sleep_for(10ms);
        }
        return got;
    }

    Win32SerialLibrary library;
};

TEST_F(Win32SerialLibraryTest, ReadsTheTemperaturesOfTheModule) {
    const std::uint8_t request[] = {0x01, 0x03, 0x00, 0x28, 0x00, 0x04, 0xC4, 0x01};
    EXPECT_EQ(library.sio_write(modulePort(), request, sizeof request), 8);
    const std::vector<std::uint8_t> reply = readFor(13);
    const std::vector<std::uint8_t> values(reply.begin(),
                                           reply.begin() + std::min<std::size_t>(11, reply.size()));
    EXPECT_EQ(reply.size(), 13u);
    EXPECT_EQ(values, (std::vector<std::uint8_t>{0x01, 0x03, 0x08, 0x00, 0xFD, 0xFF, 0xF1, 0x00,
                                                 0x00, 0x03, 0xE8}));
}

TEST_F(Win32SerialLibraryTest, ReadsNothingWithoutWaitingWhenNothingCame) {
    std::uint8_t chunk[1024];
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(library.sio_read(modulePort(), chunk, sizeof chunk), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 50ms);
}

TEST_F(Win32SerialLibraryTest, KeepsTheLineSettingsAndWriteTimeout) {
    EXPECT_EQ(library.sio_getbaud(modulePort()), 9600);
    ASSERT_EQ(library.sio_SetWriteTimeouts(modulePort(), 512), 0);
    std::int32_t timeout = 0;
    ASSERT_EQ(library.sio_GetWriteTimeouts(modulePort(), timeout), 0);
    EXPECT_EQ(timeout, 512);
}

TEST(Win32SerialLibrary, FailsOnPortsItDoesNotHold) {
    Win32SerialLibrary library;
    std::uint8_t chunk[16];
    std::int32_t timeout = 0;
    EXPECT_EQ(library.sio_open(0), Win32SerialLibrary::kBadPort);
    EXPECT_EQ(library.sio_open(257), Win32SerialLibrary::kBadPort);
    EXPECT_EQ(library.sio_open(99), Win32SerialLibrary::kOpenFailed);
    EXPECT_EQ(library.sio_close(99), Win32SerialLibrary::kNotOpen);
    EXPECT_LE(library.sio_read(99, chunk, sizeof chunk), 0);
    EXPECT_LT(library.sio_write(99, chunk, sizeof chunk), 0);
    EXPECT_LT(library.sio_getbaud(99), 0);
    EXPECT_LT(library.sio_GetWriteTimeouts(99, timeout), 0);
}

} // namespace
