// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "link/WaitingBytes.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <vector>

namespace links {
namespace {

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

} // namespace
} // namespace links
