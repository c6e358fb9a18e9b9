// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "serve/poll/LineStatus.h"

#include <chrono>
#include <functional>
#include <mutex>
#include <string>

namespace serve::share {

// What a share's request came to, as the metrics label it.
inline constexpr const char* kAnswered = "answered";          // the station's reply
inline constexpr const char* kRefusedByStation = "exception"; // the station's exception
inline constexpr const char* kSilent = "no_reply";            // 0x0B
inline constexpr const char* kUnavailable = "unavailable";    // 0x0A
inline constexpr const char* kReadOnly = "read_only";         // 0x01

// The share's counts, kept by its server's thread and the line's, read into the
// line's status as the poller publishes it.
class ShareCounters {
public:
    void count(const std::string& peer, const char* outcome);
    void waited(std::chrono::duration<double> wait);
    // The clients connected now, asked of the server at each snapshot.
    void clientsFrom(std::function<std::vector<std::string>()> clients);
    ShareStatus snapshot(const std::string& address) const;

private:
    mutable std::mutex mutex_;
    ShareStatus status_;
    std::function<std::vector<std::string>()> clients_;
};

} // namespace serve::share
