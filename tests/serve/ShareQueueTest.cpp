// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "serve/share/ShareQueue.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace serve::share {
namespace {

using namespace std::chrono_literals;

// Checks the order and the bounds of the queue that holds share clients' requests until the line
// takes them. No thread or socket is involved: requests are put under a client id with a made-up
// time, then taken one by one, and drain turns what comes out into text that shows the order at a
// glance. The start is an arbitrary fixed point, so waits can be compared exactly.
const Clock::TimePoint kStart{1h};

// A Modbus read (function 3) of one register, 0x0028, at station 1. Only the transaction number
// differs, which is what tells requests apart in the order.
Request numbered(std::uint16_t transaction) {
    return {transaction, 1, {0x03, 0x00, 0x28, 0x00, 0x01}};
}

// "client:transaction" of each request taken, until none is left.
std::vector<std::string> drain(ShareQueue& queue) {
    std::vector<std::string> order;
    // Empties the queue as it goes, so a test can look at the order just once.
    while (auto next = queue.take()) {
        order.push_back(std::to_string(next->client) + ":" +
                        std::to_string(next->request.transaction));
    }
    return order;
}

TEST(ShareQueue, ClientsAreServedInTurnEachInItsOwnOrder) {
    ShareQueue queue;
    // Client 1 puts all three before the others come, yet waits its turn after its first: first
    // come, first served would give 1:1, 1:2, 1:3, 2:1, 3:1.
    for (std::uint16_t t = 1; t <= 3; ++t) {
        ASSERT_EQ(queue.put(1, "127.0.0.1:50001", numbered(t), kStart), ShareQueue::Put::Queued);
    }
    ASSERT_EQ(queue.put(2, "127.0.0.1:50002", numbered(1), kStart), ShareQueue::Put::Queued);
    ASSERT_EQ(queue.put(3, "127.0.0.1:50003", numbered(1), kStart), ShareQueue::Put::Queued);
    EXPECT_EQ(drain(queue), (std::vector<std::string>{"1:1", "2:1", "3:1", "1:2", "1:3"}));
    EXPECT_EQ(queue.size(), 0U);
}

// The turn goes on from where it was, even when the client last served has gone
// and one with a lower id came meanwhile.
TEST(ShareQueue, TheTurnPassesOnAcrossNewAndClosedClients) {
    ShareQueue queue;
    queue.put(2, "127.0.0.1:50002", numbered(1), kStart);
    queue.put(2, "127.0.0.1:50002", numbered(2), kStart);
    queue.put(3, "127.0.0.1:50003", numbered(1), kStart);
    ASSERT_EQ(queue.take()->client, 2U);
    // Also discards 2:2, still waiting. The turn then goes to client 3, the next id after 2, and
    // wraps round to 1; starting again from the lowest id would give 1:1 first.
    queue.drop(2);
    queue.put(1, "127.0.0.1:50001", numbered(1), kStart);
    EXPECT_EQ(drain(queue), (std::vector<std::string>{"3:1", "1:1"}));
}

TEST(ShareQueue, AFloodFillsItsOwnQueueOnlyAndTheLineHasABound) {
    // At most 2 requests waiting for each client and 5 for the whole line.
    ShareQueue queue(2, 5);
    EXPECT_EQ(queue.put(1, "127.0.0.1:50001", numbered(1), kStart), ShareQueue::Put::Queued);
    EXPECT_EQ(queue.put(1, "127.0.0.1:50001", numbered(2), kStart), ShareQueue::Put::Queued);
    EXPECT_EQ(queue.put(1, "127.0.0.1:50001", numbered(3), kStart), ShareQueue::Put::ClientFull);
    EXPECT_EQ(queue.put(2, "127.0.0.1:50002", numbered(1), kStart), ShareQueue::Put::Queued);
    EXPECT_EQ(queue.put(2, "127.0.0.1:50002", numbered(2), kStart), ShareQueue::Put::Queued);
    EXPECT_EQ(queue.put(3, "127.0.0.1:50003", numbered(1), kStart), ShareQueue::Put::Queued);
    // Client 4 has nothing waiting, so it is the line's total, 2 + 2 + 1 = 5, that refuses it.
    EXPECT_EQ(queue.put(4, "127.0.0.1:50004", numbered(1), kStart), ShareQueue::Put::LineFull);
    EXPECT_EQ(queue.size(), 5U);
    // A taken request makes room again, a dropped client all of its own.
    ASSERT_TRUE(queue.take());
    EXPECT_EQ(queue.put(4, "127.0.0.1:50004", numbered(1), kStart), ShareQueue::Put::Queued);
    queue.drop(2);
    // 5 less the one taken, plus client 4's, less client 2's two: 3.
    EXPECT_EQ(queue.size(), 3U);
    EXPECT_EQ(drain(queue), (std::vector<std::string>{"3:1", "4:1", "1:2"}));
}

TEST(ShareQueue, EachRequestKeepsWhenItCameForItsWait) {
    ShareQueue queue;
    queue.put(1, "127.0.0.1:50001", numbered(1), kStart);
    queue.put(1, "127.0.0.1:50001", numbered(2), kStart + 250ms);
    EXPECT_EQ(queue.take()->since, kStart);
    EXPECT_EQ(queue.take()->since, kStart + 250ms);
}

} // namespace
} // namespace serve::share
