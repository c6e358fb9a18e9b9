// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

// A serial device that streams without pause, as a line with a babbling station
// or a broken adapter does.
#include "link/Fault.h"
#include "link/LibModbusLink.h"
#include "link/WaitingBytes.h"
#include "support/Pty.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <iostream>
#include <thread>
#include <vector>

namespace links {
namespace {

using namespace std::chrono_literals;

// A device that streams without pause was read before each request for as long as
// it streamed: a frame's worth is taken, and the flush drops the rest.
TEST(WaitingBytes, ADeviceThatStreamsGivesAFramesWorth) {
    int ends[2] = {-1, -1};
    ASSERT_EQ(pipe2(ends, O_NONBLOCK | O_CLOEXEC), 0);
    const std::vector<std::uint8_t> noise(4096, 0x55);
    ASSERT_EQ(write(ends[1], noise.data(), noise.size()), static_cast<ssize_t>(noise.size()));
    const WaitingBytes waiting = takeWaitingBytes(ends[0]);
    EXPECT_EQ(waiting.bytes.size(), kMaxRtuFrameBytes);
    EXPECT_FALSE(waiting.closed);
    close(ends[0]);
    close(ends[1]);
}

// Noise without pause on the line kept a request reading its waiting bytes for as
// long as the noise lasted: it now ends at its time-out plus, at most, the frame
// that libmodbus cuts from the noise.
TEST(SerialFlood, ARequestEndsAtItsTimeOutWhileTheLineStreams) {
    Pty pty;
    ASSERT_TRUE(pty.ok());
    std::atomic<bool> done{false};
    std::thread babbler([&] {
        const std::vector<std::uint8_t> noise(256, 0x55);
        while (!done) {
            if (pty.writeSome(noise.data(), noise.size()) == 0) {
                std::this_thread::sleep_for(100us);
            }
        }
    });
    constexpr auto kTimeout = 100ms;
    {
        LibModbusLink link(pty.slavePath(), Line{}, kTimeout);
        for (int request = 0; request < 3; ++request) {
            const auto start = std::chrono::steady_clock::now();
            const auto reply = link.readRegisters(1, 0, 4);
            const auto took = std::chrono::steady_clock::now() - start;
            EXPECT_FALSE(reply.answered());
            // A pseudo-terminal has no baud rate: the frame cut from the noise takes no time.
            EXPECT_LT(took, kTimeout + 100ms) << request;
            std::cout << "[ figure ] request " << request << " ended after "
                      << std::chrono::duration<double, std::milli>(took).count() << " ms\n";
        }
    }
    done = true;
    babbler.join();
}

} // namespace
} // namespace links
