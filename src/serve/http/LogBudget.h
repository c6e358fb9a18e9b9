// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <chrono>
#include <mutex>
#include <optional>
#include <string>

namespace serve {

// At most `lines` lines a minute from a noisy source (libmicrohttpd under a
// flood writes one per refused connection); the count of those held back goes
// with the next line let through.
class LogBudget {
public:
    using TimePoint = std::chrono::steady_clock::time_point;

    explicit LogBudget(int lines) : lines_(lines) {}

    std::optional<std::string> pass(const std::string& text, TimePoint now);

private:
    std::mutex mutex_;
    int lines_;
    TimePoint windowStart_{};
    int used_ = 0;
    long long held_ = 0;
};

} // namespace serve
