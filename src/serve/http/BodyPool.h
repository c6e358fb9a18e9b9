// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <cstddef>
#include <mutex>
#include <string>
#include <vector>

namespace serve {

// Response bodies whose memory serves the next answer. A page of 1,000 stations is
// 1.1 MB: written into memory just taken from the system, it meets a page fault
// every 4 KiB (242 counted in a scrape), which on a virtual machine cost some 3 ms,
// four times the rendering. A body given back keeps its pages.
class BodyPool {
public:
    // An empty string with the room of a body given back, if there is one.
    std::string take();
    // Kept while fewer than `kSpare` are; a larger one is kept before a smaller.
    void give(std::string body);

    static constexpr std::size_t kSpare = 2;

private:
    std::mutex mutex_;
    std::vector<std::string> spare_;
};

} // namespace serve
