// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "serve/Clock.h"

#include <condition_variable>
#include <mutex>

namespace serve {

// The real clock, whose sleeps end at once when stop() is called, from any thread.
class StopClock : public Clock {
public:
    TimePoint now() override { return std::chrono::steady_clock::now(); }
    std::chrono::system_clock::time_point wallNow() override {
        return std::chrono::system_clock::now();
    }
    bool sleepUntil(TimePoint until) override;
    bool sleepUntilWoken(TimePoint until, const std::function<bool()>& woken) override;
    void wake() override;
    bool stopping() override;
    const links::Flag* stopFlag() override { return &flag_; }
    void stop();

private:
    std::mutex mutex_;
    std::condition_variable woken_;
    bool stop_ = false;
    links::Flag flag_;
};

} // namespace serve
