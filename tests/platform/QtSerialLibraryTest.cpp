// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "platform/QtSerialLibrary.h"

#include "platform/SerialCodes.h"
#include "support/Pty.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <termios.h>

using namespace std::chrono_literals;

namespace {

constexpr int kPort = 4;

class QtSerialLibraryOnPty : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(pty.ok());
        library = std::make_unique<QtSerialLibrary>(
            PortMap({{kPort, QString::fromStdString(pty.slavePath())}}));
    }

    // What the console's poll would gather over up to a second.
    ByteArray readAvailable(std::size_t expected) {
        ByteArray got;
        QElapsedTimer waited;
        waited.start();
        while (got.size() < expected && waited.elapsed() < 1000) {
            std::uint8_t chunk[1024];
            const int n = library->sio_read(kPort, chunk, sizeof chunk);
            if (n > 0) {
                got.insert(got.end(), chunk, chunk + n);
            }
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        }
        return got;
    }

    Pty pty;
    std::unique_ptr<QtSerialLibrary> library;
};

struct LineCase {
    const char* name;
    int mode;
    bool twoStops;
    bool odd;
};

void PrintTo(const LineCase& c, std::ostream* os) {
    *os << c.name;
}

class LineSettings : public QtSerialLibraryOnPty, public testing::WithParamInterface<LineCase> {};

TEST_P(LineSettings, OpenAt9600WithEachParityAndStopBitChoice) {
    ASSERT_EQ(library->sio_open(kPort), 0);
    EXPECT_EQ(library->sio_ioctl(kPort, 12, GetParam().mode), 0);
    EXPECT_EQ(library->sio_flowctrl(kPort, 0), 0);
    EXPECT_EQ(library->sio_DTR(kPort, 1), 0);
    EXPECT_EQ(library->sio_RTS(kPort, 1), 0);
    EXPECT_EQ(library->sio_getbaud(kPort), 9600);
    termios line{};
    ASSERT_TRUE(pty.lineSettings(line));
    EXPECT_EQ(cfgetospeed(&line), B9600);
    EXPECT_EQ((line.c_cflag & CSTOPB) != 0, GetParam().twoStops);
    EXPECT_EQ(line.c_cflag & CSIZE, CS8);
    EXPECT_EQ((line.c_cflag & PARODD) != 0, GetParam().odd);
    EXPECT_EQ(library->sio_close(kPort), 0);
}

using namespace serialcodes;
INSTANTIATE_TEST_SUITE_P(
    Lines, LineSettings,
    testing::Values(LineCase{"none_1", kData8 | kStop1 | kParityNone, false, false},
                    LineCase{"odd_1", kData8 | kStop1 | kParityOdd, false, true},
                    LineCase{"even_1", kData8 | kStop1 | kParityEven, false, false},
                    LineCase{"none_2", kData8 | kStop2 | kParityNone, true, false},
                    LineCase{"odd_2", kData8 | kStop2 | kParityOdd, true, true},
                    LineCase{"even_2", kData8 | kStop2 | kParityEven, true, false}),
    [](const auto& info) { return std::string(info.param.name); });

// What is left of an odd line must not make a later line at no parity read as odd.
TEST_F(QtSerialLibraryOnPty, NoParityAfterOddLeavesNoOddFlag) {
    ASSERT_EQ(library->sio_open(kPort), 0);
    ASSERT_EQ(library->sio_ioctl(kPort, 12, kData8 | kParityOdd), 0);
    ASSERT_EQ(library->sio_ioctl(kPort, 12, kData8 | kParityNone), 0);
    termios line{};
    ASSERT_TRUE(pty.lineSettings(line));
    EXPECT_EQ(line.c_cflag & PARODD, 0U);
}

TEST_F(QtSerialLibraryOnPty, WritesReachTheFarEndAndItsBytesComeBack) {
    ASSERT_EQ(library->sio_open(kPort), 0);
    ASSERT_EQ(library->sio_ioctl(kPort, 12, kData8), 0);
    ASSERT_EQ(library->sio_SetWriteTimeouts(kPort, 512), 0);
    const ByteArray request = {0x01, 0x03, 0x00, 0x28, 0x00, 0x01, 0x04, 0x02};
    EXPECT_EQ(library->sio_write(kPort, request.data(), static_cast<int>(request.size())), 8);
    EXPECT_EQ(pty.read(request.size(), 1s), request);

    const ByteArray reply = {0x01, 0x03, 0x02, 0x00, 0xFD, 0x79, 0xC5};
    pty.write(reply);
    EXPECT_EQ(readAvailable(reply.size()), reply);
    std::int32_t timeout = 0;
    EXPECT_EQ(library->sio_GetWriteTimeouts(kPort, timeout), 0);
    EXPECT_EQ(timeout, 512);
}

TEST_F(QtSerialLibraryOnPty, ReadWithNothingArrivedReturnsAtOnceWithNothing) {
    ASSERT_EQ(library->sio_open(kPort), 0);
    std::uint8_t chunk[16];
    EXPECT_EQ(library->sio_read(kPort, chunk, sizeof chunk), 0);
}

TEST_F(QtSerialLibraryOnPty, UnmappedOrClosedNumbersFail) {
    EXPECT_LT(library->sio_open(kPort + 1), 0);
    std::uint8_t chunk[16];
    EXPECT_LE(library->sio_read(kPort, chunk, sizeof chunk), 0);
    EXPECT_LT(library->sio_ioctl(kPort, 12, kData8), 0);
    EXPECT_LT(library->sio_getbaud(kPort), 0);
    EXPECT_LT(library->sio_close(kPort), 0);
}

TEST_F(QtSerialLibraryOnPty, SecondOpenOfTheSameNumberFailsUntilClosed) {
    ASSERT_EQ(library->sio_open(kPort), 0);
    EXPECT_LT(library->sio_open(kPort), 0);
    EXPECT_EQ(library->sio_close(kPort), 0);
    EXPECT_EQ(library->sio_open(kPort), 0);
}

TEST_F(QtSerialLibraryOnPty, BaudCodeOutsideTheTableIsRefused) {
    ASSERT_EQ(library->sio_open(kPort), 0);
    EXPECT_LT(library->sio_ioctl(kPort, 20, kData8), 0);
    EXPECT_LT(library->sio_ioctl(kPort, -1, kData8), 0);
}

} // namespace
