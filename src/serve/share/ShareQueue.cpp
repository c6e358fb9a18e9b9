// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "serve/share/ShareQueue.h"

namespace serve::share {

// Queues requests per client under one mutex, with a bound for each client and one for the whole
// line, and hands them out one client at a time. size_ is the sum of all the deques' lengths, so
// put, take and drop must each change both together.
ShareQueue::ShareQueue(std::size_t perClient, std::size_t perLine)
    : perClient_(perClient), perLine_(perLine) {}

ShareQueue::Put ShareQueue::put(ClientId client, std::string peer, Request request,
                                Clock::TimePoint now) {
    const std::lock_guard lock(mutex_);
    // Checked before waiting_[client] creates an entry, so a full line leaves no empty deque
    // behind for take() to trip over.
    if (size_ >= perLine_) {
        return Put::LineFull;
    }
    std::deque<Queued>& own = waiting_[client];
    if (own.size() >= perClient_) {
        return Put::ClientFull;
    }
    own.push_back({client, std::move(peer), std::move(request), now});
    ++size_;
    return Put::Queued;
}

std::optional<Queued> ShareQueue::take() {
    const std::lock_guard lock(mutex_);
    if (size_ == 0) {
        return std::nullopt;
    }
    // The first client past the last served, round the ids; emptied clients are
    // erased, so every one found has a request.
    auto next = last_ ? waiting_.upper_bound(*last_) : waiting_.begin();
    // With 7 served last and only 3 and 5 waiting, nothing lies past 7, so the turn goes round to
    // 3. The id in last_ need not be waiting any more.
    if (next == waiting_.end()) {
        next = waiting_.begin();
    }
    Queued out = std::move(next->second.front());
    next->second.pop_front();
    --size_;
    // Noted before the erase below, which would invalidate next.
    last_ = next->first;
    if (next->second.empty()) {
        waiting_.erase(next);
    }
    return out;
}

void ShareQueue::drop(ClientId client) {
    const std::lock_guard lock(mutex_);
    if (const auto found = waiting_.find(client); found != waiting_.end()) {
        size_ -= found->second.size();
        waiting_.erase(found);
    }
}

std::size_t ShareQueue::size() const {
    const std::lock_guard lock(mutex_);
    return size_;
}

} // namespace serve::share
