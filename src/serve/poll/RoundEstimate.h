// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "serve/config/Config.h"

#include <chrono>
#include <optional>
#include <string>

namespace serve {

// The shortest round the line can make: every station answering at once, each
// request (8 bytes) and its reply (13 bytes) on the line at its rate, and the gap
// before each request. A module's own turnaround and a gateway's network come on
// top, so a line whose shortest round already exceeds its interval skips rounds.
std::chrono::microseconds shortestRound(const LineConfig& line);

// The longest one request may take: a gateway connected to again within the
// link's patience, the request and its reply on the line at its rate, and the
// wait for the reply. A line thread past it is stuck.
std::chrono::microseconds longestRequest(const LineConfig& line);

// The longest a share client's request holds the line: its bytes and the most
// its reply may take at the line's rate, and the wait for the reply.
std::chrono::microseconds sharedRequestTime(const LineConfig& line, std::size_t requestBytes,
                                            std::size_t replyBytes);

// A warning when the line's stations cannot all be asked within its interval.
std::optional<std::string> roundWarning(const LineConfig& line);

} // namespace serve
