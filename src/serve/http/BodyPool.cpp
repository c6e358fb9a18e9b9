// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "serve/http/BodyPool.h"

#include <algorithm>

namespace serve {

// Recycles string buffers under one mutex: give() keeps at most kSpare of them, sorted by capacity
// with the smallest first, and take() pops from the back, so a caller gets the roomiest spare, or
// a fresh string when there is none.
std::string BodyPool::take() {
    std::lock_guard lock(mutex_);
    if (spare_.empty()) {
        return {};
    }
    std::string body = std::move(spare_.back());
    spare_.pop_back();
    // Empties the text but leaves the capacity, the part worth keeping.
    body.clear();
    return body;
}

void BodyPool::give(std::string body) {
    std::lock_guard lock(mutex_);
    if (spare_.size() < kSpare) {
        spare_.push_back(std::move(body));
    } else {
        // A full pool drops its smallest spare only for a strictly larger body; otherwise the new
        // one is freed on return.
        auto smallest = std::min_element(
            spare_.begin(), spare_.end(),
            [](const std::string& a, const std::string& b) { return a.capacity() < b.capacity(); });
        if (smallest->capacity() < body.capacity()) {
            *smallest = std::move(body);
        }
    }
    // The largest last: take() hands it out first.
    std::sort(spare_.begin(), spare_.end(), [](const std::string& a, const std::string& b) {
        return a.capacity() < b.capacity();
    });
}

} // namespace serve
