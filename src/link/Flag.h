// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <atomic>
#include <cstdint>

namespace links {

// A flag raised once, from any thread, that the link's waits watch beside their
// sockets: a stop that must cut a name lookup or a connect short at once, or a
// lookup's thread telling its waiter that the answer is in. Never lowered.
class Flag {
public:
    Flag();
    ~Flag();
    Flag(const Flag&) = delete;
    Flag& operator=(const Flag&) = delete;

    void raise();
    bool raised() const { return raised_.load(); }
    // What the system's wait watches: readable once raised.
    std::intptr_t handle() const { return readEnd_; }

private:
    std::atomic<bool> raised_{false};
    std::intptr_t readEnd_ = -1;
    std::intptr_t writeEnd_ = -1;
};

} // namespace links
