// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "serve/Watchdog.h"

namespace serve {

std::shared_ptr<Progress> Watchdog::watch(std::string name) {
    auto part = std::make_shared<Progress>(std::move(name), clock_.now());
    std::lock_guard lock(mutex_);
    parts_.push_back({part, false});
    return part;
}

bool Watchdog::allProgressing() {
    const Clock::TimePoint now = clock_.now();
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(interval_).count();
    std::lock_guard lock(mutex_);
    // A part that has ended (a line removed by a reload) is no longer watched.
    std::erase_if(parts_, [](const Watched& watched) { return watched.part.expired(); });
    bool all = true;
    for (Watched& watched : parts_) {
        const std::shared_ptr<Progress> part = watched.part.lock();
        const bool stuck = part && now - part->quietUntil() > interval_;
        if (part && stuck != watched.stuck) {
            log_(stuck ? "watchdog: " + part->name() + " is stuck (no progress for " +
                             std::to_string(seconds) +
                             " s); systemd is no longer told that the service lives"
                       : "watchdog: " + part->name() + " goes on again");
            watched.stuck = stuck;
        }
        all = all && !stuck;
    }
    return all;
}

} // namespace serve
