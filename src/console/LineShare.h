// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "modbus/ByteArray.h"
#include "platform/Timer.h"

#include <QObject>

#include <chrono>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <optional>

// Turns on the one serial line for the console's presses and the trend's
// samples: a request goes out only when no reply is awaited, so a reply is
// always decoded for the request that asked for it. A press that finds the
// line taken waits in order and goes out as soon as the awaited reply has
// been handled or its wait has ended; no press is dropped. While the trend is
// off and no sample is awaited, a press goes out at once, as it always did.
class LineShare : public QObject {
    Q_OBJECT
public:
    // Longest reply the console asks for: four registers, 3 + 8 + 2 bytes.
    static constexpr std::size_t kLongestReplyBytes = 13;
    // Module turnaround and timer lateness under a busy event loop.
    static constexpr std::chrono::milliseconds kWaitMargin{200};

    // From a request going out to the reply timer handing its reply over, at
    // the longest: the request on the line, as long again for the module to
    // answer, the longest reply, then the poll (50 ms) and silence (100 ms)
    // that complete a frame, then the reply timer. Reading all four channels
    // at 9600 bit/s, 8N1 (10 bits a character): (2 × 8 + 13) × 10 bits =
    // 290 bits = 31 ms, + 150 ms + 300 ms + 200 ms margin = 681 ms; at
    // 300 bit/s the line alone takes 967 ms and the wait is 1617 ms.
    static std::chrono::milliseconds ReplyWait(std::size_t requestBytes, int baudRate,
                                               int bitsPerCharacter,
                                               std::chrono::milliseconds replyTimer);

    explicit LineShare(std::unique_ptr<Timer> waitTimer, QObject* parent = nullptr);
    ~LineShare() override;

    // Whether a reply is arriving or gathered but not yet handled: a wait that
    // ends then is held once more for the reply's handling, so that a busy
    // machine does not turn a reply that came into a failed read.
    void setReplyUnderway(std::function<bool()> underway) { replyUnderway_ = std::move(underway); }
    // The one extension: the frame's completion, the reply timer and the margin.
    static std::chrono::milliseconds HandlingWait(std::chrono::milliseconds replyTimer);

    // On while the trend runs: presses then wait their turn behind any reply.
    void setSharing(bool on);
    bool sharing() const { return sharing_; }
    // No reply awaited and no press waiting.
    bool free() const { return !awaited_ && queue_.empty(); }
    bool sampleAwaited() const { return awaited_ == Turn::Sample; }
    std::size_t pressesWaiting() const { return queue_.size(); }

    // A button's handler: runs now when it may, otherwise when its turn comes.
    void press(std::function<void()> handler);
    // Runs a sample's sender when the line is free; true when a frame went out.
    bool sample(const std::function<void()>& sender);

    // A frame went out: its reply is awaited for at most `wait` (longer only
    // while it is underway; see setReplyUnderway).
    void sent(std::chrono::milliseconds wait, std::chrono::milliseconds replyTimer);
    // The reply timer handed over what arrived (the CRC not yet tested).
    void replyHandled(const ByteArray& reply);
    // The port closed: no reply will come. Waiting presses run now, and find
    // the port closed as they would have had they gone out at once.
    void abandon();

signals:
    // The awaited sample's reply, as received.
    void sampleReplied(const ByteArray& reply);
    // The sample's wait ended, or the port closed, with no reply.
    void sampleMissed();
    // A request's wait ran out with nothing come back (not a closed port).
    void replyMissed();
    // The line became free.
    void freed();

private:
    enum class Turn { Press, Sample };

    void run(Turn turn, const std::function<void()>& handler);
    void waitEnded();
    void finishWait(bool timedOut);
    void endWait();
    void next();

    std::unique_ptr<Timer> waitTimer_;
    bool sharing_ = false;
    Turn sending_ = Turn::Press;
    std::optional<Turn> awaited_;
    std::function<bool()> replyUnderway_;
    std::chrono::milliseconds replyTimer_{0};
    bool extended_ = false;
    std::deque<std::function<void()>> queue_;
    bool draining_ = false;
};
