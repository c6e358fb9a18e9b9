// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "serve/poll/StationReader.h"
#include "serve/share/ShareCounters.h"
#include "serve/share/ShareQueue.h"

#include <functional>
#include <optional>
#include <string>

namespace serve::share {

// An answer for a client, handed to the share's thread, which holds its connection.
using Answer = std::function<void(ClientId client, ByteArray adu)>;
using WriteLog = std::function<void(const std::string& line)>;

// The line poller's side of its share: the request next in turn, and the answer
// made of what the line did with it. Every write that reached a station is logged
// once, with the client, the station and what it wrote, so that a plant can tell
// who changed an offset.
class ShareTurns {
public:
    ShareTurns(std::string line, ShareQueue& queue, Answer answer, WriteLog log,
               ShareCounters* counters = nullptr);

    std::optional<Queued> next() { return queue_.take(); }
    bool waiting() const { return queue_.size() > 0; }
    // What the line did with `queued`, whose turn began at `began`; nothing: the
    // port is down.
    void finish(const Queued& queued, const ForwardResult* result, Clock::TimePoint began);
    ShareCounters* counters() const { return counters_; }

private:
    std::string line_;
    ShareQueue& queue_;
    Answer answer_;
    WriteLog log_;
    ShareCounters* counters_;
};

// "register 0x0028 = 5", "registers 0x0028..0x002B", "function 0x41": what a write
// changes, for the log.
std::string writeTarget(const Request& request);

} // namespace serve::share
