// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "cli/ScanProgress.h"

namespace cli {

namespace {

// Back to the line's start, then erase to its end (ECMA-48 EL).
constexpr const char* kRewind = "\r\x1b[K";

std::string durationText(std::chrono::seconds left) {
    const auto minutes = std::chrono::duration_cast<std::chrono::minutes>(left);
    const auto seconds = left - minutes;
    if (minutes.count() == 0) {
        return std::to_string(seconds.count()) + " s";
    }
    return std::to_string(minutes.count()) + " min " + std::to_string(seconds.count()) + " s";
}

} // namespace

std::chrono::seconds scanTimeLeft(const ScanState& state, std::chrono::milliseconds replyTimeout) {
    const long long done = state.address - state.from;
    const long long remaining = state.to - state.address + 1;
    const long long totalMs = done > 0 ? (state.elapsed.count() * remaining + done - 1) / done
                                       : replyTimeout.count() * remaining;
    return std::chrono::seconds((totalMs + 999) / 1000);
}

std::string scanProgressText(const ScanState& state, std::chrono::milliseconds replyTimeout) {
    return "scan: address " + std::to_string(state.address) + " of " + std::to_string(state.from) +
           "-" + std::to_string(state.to) + ", " + std::to_string(state.found) + " found, " +
           durationText(scanTimeLeft(state, replyTimeout)) + " left";
}

void ProgressLine::show(const std::string& text) {
    if (!enabled_) {
        return;
    }
    err_ << kRewind << text << std::flush;
    shown_ = true;
}

void ProgressLine::clear() {
    if (shown_) {
        err_ << kRewind << std::flush;
        shown_ = false;
    }
}

} // namespace cli
