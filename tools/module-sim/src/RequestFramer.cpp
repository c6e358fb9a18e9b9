// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "modulesim/RequestFramer.h"

#include "modulesim/ModuleModel.h"

namespace modulesim {

namespace {

constexpr std::size_t kMinFrame = 4; // address, function, CRC

// The length of a frame starting at `at` if its function tells it, 0 if the function
// does not, or nothing when more bytes are needed to tell.
std::optional<std::size_t> knownLength(const Bytes& buffer, std::size_t at) {
    const std::size_t available = buffer.size() - at;
    if (available < 2) {
        return std::nullopt;
    }
    switch (buffer[at + 1]) {
    case fn::kReadHolding:
    case fn::kWriteSingle:
        return 8;
    case fn::kWriteMultiple:
        if (available < 7) {
            return std::nullopt;
        }
        return 9 + std::size_t{buffer[at + 6]};
    default:
        return 0;
    }
}

} // namespace

void RequestFramer::push(std::span<const std::uint8_t> bytes, Instant now) {
    if (bytes.empty()) {
        return;
    }
    pending_.insert(pending_.end(), bytes.begin(), bytes.end());
    if (pending_.size() > kMaxPending) {
        const auto excess = static_cast<std::ptrdiff_t>(pending_.size() - kMaxPending);
        dropped_.insert(dropped_.end(), pending_.begin(), pending_.begin() + excess);
        pending_.erase(pending_.begin(), pending_.begin() + excess);
    }
    lastByte_ = now;
}

std::optional<Bytes> RequestFramer::next() {
    for (std::size_t at = 0; at + kMinFrame <= pending_.size(); ++at) {
        const auto length = knownLength(pending_, at);
        if (!length) {
            continue;
        }
        const std::size_t frameLength = *length != 0 ? *length : pending_.size() - at;
        if (at + frameLength > pending_.size()) {
            continue;
        }
        const auto first = pending_.begin() + static_cast<std::ptrdiff_t>(at);
        const auto last = first + static_cast<std::ptrdiff_t>(frameLength);
        if (!hasValidCrc(std::span(first, last))) {
            continue;
        }
        Bytes frame(first, last);
        dropped_.insert(dropped_.end(), pending_.begin(), first);
        pending_.erase(pending_.begin(), last);
        return frame;
    }
    return std::nullopt;
}

std::optional<Instant> RequestFramer::silenceDeadline(std::chrono::microseconds gap) const {
    if (pending_.empty()) {
        return std::nullopt;
    }
    return lastByte_ + gap;
}

Bytes RequestFramer::dropIfSilent(Instant now, std::chrono::microseconds gap) {
    if (pending_.empty() || now < lastByte_ + gap) {
        return {};
    }
    Bytes stale;
    stale.swap(pending_);
    return stale;
}

Bytes RequestFramer::takeDropped() {
    Bytes dropped;
    dropped.swap(dropped_);
    return dropped;
}

} // namespace modulesim
