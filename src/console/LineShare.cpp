// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "console/LineShare.h"

#include "device/LineTime.h"

#include <algorithm>

namespace {

// A frame is complete once the poll (every 50 ms) sees 100 ms of silence.
constexpr std::chrono::milliseconds kFrameCompletion{150};

} // namespace

std::chrono::milliseconds LineShare::ReplyWait(std::size_t requestBytes, int baudRate,
                                               int bitsPerCharacter,
                                               std::chrono::milliseconds replyTimer) {
    const auto characters = static_cast<std::int64_t>(2 * requestBytes + kLongestReplyBytes);
    return device::LineTime(characters, bitsPerCharacter, baudRate) + kFrameCompletion +
           replyTimer + kWaitMargin;
}

LineShare::LineShare(std::unique_ptr<Timer> waitTimer, QObject* parent)
    : QObject(parent), waitTimer_(std::move(waitTimer)) {
    waitTimer_->setEnabled(false);
    connect(waitTimer_.get(), &Timer::tick, this, &LineShare::waitEnded);
}

LineShare::~LineShare() = default;

void LineShare::setSharing(bool on) {
    sharing_ = on;
}

void LineShare::press(std::function<void()> handler) {
    // With the trend off, a press may overtake another press's reply, as the
    // console always allowed; never a sample's.
    const bool mayGo = queue_.empty() && (!awaited_ || (!sharing_ && awaited_ == Turn::Press));
    if (mayGo && !draining_) {
        run(Turn::Press, handler);
        return;
    }
    queue_.push_back(std::move(handler));
}

bool LineShare::sample(const std::function<void()>& sender) {
    if (!free() || draining_) {
        return false;
    }
    run(Turn::Sample, sender);
    return awaited_ == Turn::Sample;
}

void LineShare::run(Turn turn, const std::function<void()>& handler) {
    sending_ = turn;
    handler();
    sending_ = Turn::Press;
}

std::chrono::milliseconds LineShare::HandlingWait(std::chrono::milliseconds replyTimer) {
    return kFrameCompletion + replyTimer + kWaitMargin;
}

void LineShare::sent(std::chrono::milliseconds wait, std::chrono::milliseconds replyTimer) {
    awaited_ = sending_;
    replyTimer_ = replyTimer;
    extended_ = false;
    waitTimer_->setInterval(wait);
    waitTimer_->setEnabled(true);
}

void LineShare::replyHandled(const ByteArray& reply) {
    if (!awaited_) {
        return;
    }
    const Turn ended = *awaited_;
    endWait();
    if (ended == Turn::Sample) {
        emit sampleReplied(reply);
    }
    next();
}

void LineShare::waitEnded() {
    if (awaited_ && !extended_ && replyUnderway_ && replyUnderway_()) {
        extended_ = true;
        waitTimer_->setInterval(HandlingWait(replyTimer_));
        waitTimer_->setEnabled(true);
        return;
    }
    finishWait(true);
}

void LineShare::finishWait(bool timedOut) {
    const bool wasAwaited = awaited_.has_value();
    const bool wasSample = awaited_ == Turn::Sample;
    endWait();
    if (wasAwaited && timedOut) {
        emit replyMissed();
    }
    if (wasSample) {
        emit sampleMissed();
    }
    next();
}

void LineShare::abandon() {
    finishWait(false);
}

void LineShare::endWait() {
    awaited_.reset();
    waitTimer_->setEnabled(false);
}

void LineShare::next() {
    if (draining_) {
        return;
    }
    // A press that sends nothing (closed port, bad input) leaves the line
    // free for the next one; one that sends takes the line again.
    draining_ = true;
    while (!awaited_ && !queue_.empty()) {
        const std::function<void()> handler = std::move(queue_.front());
        queue_.pop_front();
        run(Turn::Press, handler);
    }
    draining_ = false;
    if (free()) {
        emit freed();
    }
}
