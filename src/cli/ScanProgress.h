// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <chrono>
#include <ostream>
#include <string>

namespace cli {

// Where a scan stands as it asks `address`.
struct ScanState {
    int address = 0;
    int from = 0;
    int to = 0;
    int found = 0;
    std::chrono::milliseconds elapsed{}; // since it asked `from`
};

// The addresses still to ask (`address` among them) at the pace so far; before the
// first one is done, at `replyTimeout`, the pace of a line where nobody answers.
// Whole seconds, rounded up.
std::chrono::seconds scanTimeLeft(const ScanState& state, std::chrono::milliseconds replyTimeout);

// "scan: address 37 of 1-247, 2 found, 17 s left"
std::string scanProgressText(const ScanState& state, std::chrono::milliseconds replyTimeout);

// One line of standard error rewritten in place while a command works, on a
// terminal only: disabled, it writes nothing. Cleared before anything else is
// written to the terminal, and when it goes.
class ProgressLine {
public:
    ProgressLine(std::ostream& err, bool enabled) : err_(err), enabled_(enabled) {}
    ~ProgressLine() { clear(); }
    ProgressLine(const ProgressLine&) = delete;
    ProgressLine& operator=(const ProgressLine&) = delete;

    void show(const std::string& text);
    void clear();

private:
    std::ostream& err_;
    bool enabled_;
    bool shown_ = false;
};

} // namespace cli
