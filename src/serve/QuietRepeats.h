// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <chrono>
#include <map>
#include <optional>
#include <string>

namespace serve {

// Each message said the first time, and again only once `every` has passed since
// it was last said, then with the count of those held back meanwhile: a fault
// that repeats every second (or two that take turns, as a flapping station's down
// and up) fills no log.
class QuietRepeats {
public:
    using TimePoint = std::chrono::steady_clock::time_point;

    explicit QuietRepeats(std::chrono::steady_clock::duration every) : every_(every) {}

    // The line to log now, or nothing.
    std::optional<std::string> pass(const std::string& text, TimePoint now);
    // Whether `text` would pass at `now`, nothing counted.
    bool due(const std::string& text, TimePoint now) const;
    // Whether the last message passed (false: held back).
    bool lastSaid() const { return lastSaid_; }
    // Every message is said again the next time it comes.
    void reset() { said_.clear(); }

private:
    struct Said {
        TimePoint at;
        int held = 0;
    };
    std::chrono::steady_clock::duration every_;
    std::map<std::string, Said> said_;
    bool lastSaid_ = false;
};

} // namespace serve
