// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "serve/http/LogBudget.h"

namespace serve {

// Lets a text through while fewer than lines_ have gone out in the current minute, which starts
// with its first line, not on the clock's minute.
std::optional<std::string> LogBudget::pass(const std::string& text, TimePoint now) {
    std::lock_guard lock(mutex_);
    if (used_ == 0 || now - windowStart_ >= std::chrono::minutes(1)) {
        windowStart_ = now;
        used_ = 0;
    }
    if (used_ >= lines_) {
        ++held_;
        return std::nullopt;
    }
    ++used_;
    std::string out = text;
    if (held_ > 0) {
        // With 5 lines allowed and 12 asked for, the next minute's first line reports 7.
        out += " (" + std::to_string(held_) + " more held back before it)";
        held_ = 0;
    }
    return out;
}

} // namespace serve
