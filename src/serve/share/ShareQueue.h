// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "serve/Clock.h"
#include "serve/share/ShareFrames.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace serve::share {

using ClientId = std::uint64_t;

// Past these a request is answered kPathUnavailable at once. Eight is more than a
// polling master keeps in flight; the line's bound keeps the wait of the last one
// in (32 requests of ~100 ms at 9600 baud, 3 s) inside a client's usual time-out.
inline constexpr std::size_t kQueuedPerClient = 8;
inline constexpr std::size_t kQueuedPerLine = 32;

struct Queued {
    ClientId client = 0;
    std::string peer; // "127.0.0.1:50312", for the write log
    Request request;
    Clock::TimePoint since; // for the histogram of the wait
};

// The requests of a line's clients waiting for the line, each client's in the
// order it sent them. The clients are taken in turn, one request each, so that
// one that sends eight at once delays another by one request, not eight. Put by
// the share's thread, taken by the line's.
class ShareQueue {
public:
    explicit ShareQueue(std::size_t perClient = kQueuedPerClient,
                        std::size_t perLine = kQueuedPerLine);

    enum class Put { Queued, ClientFull, LineFull };
    Put put(ClientId client, std::string peer, Request request, Clock::TimePoint now);
    // The next client's oldest request after the one last served; nothing when
    // none waits.
    std::optional<Queued> take();
    // A closed client's requests go unanswered: there is nobody to read them.
    void drop(ClientId client);
    std::size_t size() const;

private:
    std::size_t perClient_;
    std::size_t perLine_;
    mutable std::mutex mutex_;
    std::map<ClientId, std::deque<Queued>> waiting_;
    std::size_t size_ = 0;
    std::optional<ClientId> last_;
};

} // namespace serve::share
