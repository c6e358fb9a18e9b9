// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "serve/Clock.h"
#include "serve/QuietRepeats.h"
#include "serve/Watchdog.h"
#include "serve/config/Config.h"
#include "serve/poll/LineStatus.h"
#include "serve/poll/PortHealth.h"
#include "serve/poll/StationHealth.h"
#include "serve/poll/StationReader.h"

#include "serve/share/ShareTurns.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace serve {

// Called from each line's own thread, several at once: it must keep its lines whole.
using Log = std::function<void(const std::string& line)>;
using Publish = std::function<void(const LineStatus& status)>;

// A station that flaps between up and down (20 changes a second on a loose
// connector) is told at its first change and then once this long at most, with
// the count of the changes held back meanwhile; its counters count every one.
inline constexpr std::chrono::minutes kStationChangesEvery{1};

// One line's rounds: round k is due at start + k x interval; in each, the stations
// in turn, one request at a time, `gap` of silence before each request. A round
// that the line cannot begin in time is skipped and counted; the schedule never
// drifts. The port is opened at the first round and, once lost, again with the
// back-off of PortHealth.
//
// A line with a share serves its clients' requests in the line's own time: at most
// one after each of the service's own requests, with the gap before it; between
// rounds, as many as can each end, at their longest, before the next round is due.
// A round that cannot begin in time is skipped and counted, as before.
class LinePoller {
public:
    LinePoller(LineConfig line, LineOpener opener, Clock& clock, Publish publish, Log log);

    // The counters of the line's status before a reload changed it, and which of its
    // stations were up: a reload says no station's state again.
    void carryCounters(const LineStatus& before);
    // Says before each wait when it ends at the latest.
    void watchedBy(std::shared_ptr<Progress> progress) { progress_ = std::move(progress); }
    // The line's share, listening on `address` ("127.0.0.1:41234", the port as
    // bound), which outlives the poller; none by default. The port's lock tells it.
    void sharedBy(share::ShareTurns* turns, std::string address);
    // Rounds until the clock says stop.
    void run();
    // One round, due at `due`; then the status is published.
    void round(Clock::TimePoint due);

    const LineStatus& status() const { return status_; }

private:
    // The status to the board, the share's counts with it.
    void publish();
    bool ensureOpen(Clock::TimePoint due);
    bool sleepUntil(Clock::TimePoint until);
    bool restUntil(Clock::TimePoint until);
    void dropStale();
    void waitingFor(std::chrono::microseconds longest);
    void carried();
    void readStation(std::size_t index, Clock::TimePoint due);
    bool wantsId(std::size_t index) const;
    void readId(std::size_t index, Clock::TimePoint due);
    // One client request, if one waits and (for `until`) can end before it.
    bool sharedTurn(Clock::TimePoint due, std::optional<Clock::TimePoint> until = std::nullopt);
    void lineDown(Clock::TimePoint due, const std::string& why);
    void sayFirstRound();
    std::string stationName(const StationConfig& station) const;
    void sayChange(std::size_t index, const std::string& text);
    void sayHeldChange(std::size_t index);

    LineConfig line_;
    LineOpener opener_;
    Clock& clock_;
    Publish publish_;
    Log log_;
    std::chrono::microseconds gap_;
    std::unique_ptr<StationReader> reader_;
    std::vector<StationHealth> health_;
    LineStatus status_;
    std::optional<Clock::TimePoint> lastRequestEnd_;
    std::uint64_t skippedBefore_ = 0;
    PortHealth port_;
    bool everOpen_ = false;
    // Until a round asks every station, each station's answer is told only in that
    // round's one summary line: a start is not a thousand changes.
    bool firstRound_ = true;
    std::vector<FailureReason> lastFailure_; // by station
    QuietRepeats changes_{kStationChangesEvery};
    // The station's last change when it was held back, said once its time comes
    // (by station): the log's last word on a station is its state.
    std::vector<std::optional<std::string>> heldChange_;
    std::shared_ptr<Progress> progress_;
    share::ShareTurns* share_ = nullptr;
    std::string shareAddress_;
    // Taken from the queue but too long for the time left before a round: first
    // in the round's turns.
    std::optional<share::Queued> held_;
};

} // namespace serve
