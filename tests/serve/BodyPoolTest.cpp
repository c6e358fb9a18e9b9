// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "serve/http/BodyPool.h"

#include <gtest/gtest.h>

#include <vector>

namespace serve {
namespace {

// Bodies of the sizes given back, in order; what take() hands out: the given body's
// memory (by its index), or none (-1): a new, empty string.
TEST(BodyPool, KeepsTheLargestBodiesAndHandsOutTheLargestFirst) {
    const struct {
        const char* name;
        std::vector<std::size_t> given;
        std::vector<int> taken;
    } cases[] = {
        {"nothing given", {}, {-1}},
        {"one given", {1000}, {0, -1}},
        {"three given, two kept", {1000, 3000, 2000}, {1, 2, -1}},
        {"a smaller one last is let go", {3000, 2000, 500}, {0, 1, -1}},
    };
    for (const auto& c : cases) {
        BodyPool pool;
        std::vector<const char*> memory;
        for (const std::size_t size : c.given) {
            std::string body(size, 'x');
            memory.push_back(body.data());
            pool.give(std::move(body));
        }
        for (const int expected : c.taken) {
            const std::string body = pool.take();
            EXPECT_TRUE(body.empty()) << c.name;
            if (expected < 0) {
                EXPECT_LT(body.capacity(), 100u) << c.name;
            } else {
                EXPECT_EQ(static_cast<const void*>(body.data()),
                          static_cast<const void*>(memory[static_cast<std::size_t>(expected)]))
                    << c.name << ": body " << expected;
                EXPECT_GE(body.capacity(), c.given[static_cast<std::size_t>(expected)]) << c.name;
            }
        }
    }
}

} // namespace
} // namespace serve
