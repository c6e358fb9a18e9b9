// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "serve/poll/LinePoller.h"

#include "link/TcpClient.h"
#include "link/WatchSchedule.h"
#include "serve/poll/RoundEstimate.h"

#include <algorithm>

namespace serve {

// Polls the stations of one line through one port, round after round, and hands its status on as
// it changes. run calls round, which opens the port if need be and asks each station that is due,
// then restUntil, which drops stale readings and serves shared requests until the next round. An
// empty reader_ means that the port is closed, and lastRequestEnd_ keeps the pause between
// requests, polled or shared. carryCounters and sharedBy change, without a lock, what run reads,
// so they belong before it.
LinePoller::LinePoller(LineConfig line, LineOpener opener, Clock& clock, Publish publish, Log log)
    : line_(std::move(line)), opener_(std::move(opener)), clock_(clock),
      publish_(std::move(publish)), log_(std::move(log)), gap_(pauseBetweenRequests(line_)),
      status_(initialStatus(line_)) {
    // These three run parallel to line_.stations and status_.stations: one index means the same
    // station in all of them.
    health_.assign(line_.stations.size(), StationHealth(line_.interval));
    lastFailure_.assign(line_.stations.size(), FailureReason::Timeout);
    heldChange_.resize(line_.stations.size());
}

void LinePoller::carryCounters(const LineStatus& before) {
    // The new schedule counts its skipped rounds from zero, so run adds this base: 5 before the
    // reload and 2 since are shown as 7.
    skippedBefore_ = before.roundsSkipped;
    serve::carryCounters(status_, before);
    for (std::size_t i = 0; i < line_.stations.size(); ++i) {
        for (const StationStatus& old : before.stations) {
            // Matched by address and not by position, since a reload may add, remove or reorder
            // stations. One whose state was not yet known carries nothing over.
            if (old.config.address == line_.stations[i].address && old.up) {
                health_[i].assume(*old.up);
                // Its stations were asked before the reload: what changes is news,
                // station by station.
                firstRound_ = false;
            }
        }
    }
}

void LinePoller::run() {
    const Clock::TimePoint start = clock_.now();
    links::WatchSchedule schedule(start, line_.interval);
    Clock::TimePoint due = start;
    while (!clock_.stopping()) {
        round(due);
        due = schedule.next(clock_.now());
        // Told before the rest and not after it, so that a skipped round shows at once.
        if (skippedBefore_ + schedule.skipped() != status_.roundsSkipped) {
            status_.roundsSkipped = skippedBefore_ + schedule.skipped();
            publish();
        }
        if (!restUntil(due)) {
            return;
        }
    }
}

void LinePoller::round(Clock::TimePoint due) {
    const Clock::TimePoint began = clock_.now();
    if (ensureOpen(due)) {
        std::size_t i = 0;
        // The reader is tested each time because any request in the loop, a shared one included,
        // may lose the port and reset it.
        for (; i < line_.stations.size() && reader_; ++i) {
            if (!health_[i].due(due)) {
                continue;
            }
            // Repeated before each station: in a long round, readings of others may turn stale
            // while this one waits for its turn.
            dropStale();
            // Just after an opening there is no last request, and so no pause to keep.
            if (lastRequestEnd_ && !sleepUntil(*lastRequestEnd_ + gap_)) {
                break;
            }
            readStation(i, due);
            // After the reading, so that a newer change has already replaced or cleared the held
            // text and no outdated one is logged.
            sayHeldChange(i);
            publish();
            // The temperatures are published by now and do not wait for the ID. The request just
            // made has set lastRequestEnd_, so it can be dereferenced below.
            if (wantsId(i)) {
                if (!sleepUntil(*lastRequestEnd_ + gap_)) {
                    break;
                }
                readId(i, due);
                publish();
            }
            // At most one shared request follows each station read, so a busy sharer slows the
            // round but cannot stop it. With no limit given, a request held back during the rest
            // is served here.
            sharedTurn(due);
        }
        // Both tests are needed: a port lost at the last station still lets i reach the end, and a
        // stop leaves i short of it.
        if (firstRound_ && i == line_.stations.size() && reader_) {
            sayFirstRound();
        }
    }
    status_.rounds.add(clock_.now() - began);
    publish();
}

void LinePoller::sharedBy(share::ShareTurns* turns, std::string address) {
    share_ = turns;
    shareAddress_ = std::move(address);
    if (line_.share) {
        // The last colon splits host from port, as an IPv6 host has colons of its own; its
        // brackets are then taken off. "box:4001" gives "box" and 4001. The port must be a number,
        // or std::stoi throws.
        const auto colon = shareAddress_.rfind(':');
        std::string host = shareAddress_.substr(0, colon);
        if (host.size() >= 2 && host.front() == '[') {
            host = host.substr(1, host.size() - 2);
        }
        line_.share->host = host;
        line_.share->port = std::stoi(shareAddress_.substr(colon + 1));
    }
}

void LinePoller::publish() {
    if (share_ != nullptr && share_->counters() != nullptr) {
        status_.share = share_->counters()->snapshot(shareAddress_);
    }
    publish_(status_);
}

bool LinePoller::sleepUntil(Clock::TimePoint until) {
    // Said before the sleep, as nothing more is reported while it lasts.
    if (progress_) {
        progress_->waitingUntil(until);
    }
    return clock_.sleepUntil(until);
}

// Wakes as each reading turns stale, so that it goes from the export when it does,
// not when the line is next free.
bool LinePoller::restUntil(Clock::TimePoint until) {
    for (;;) {
        dropStale();
        // Serves waiting requests one after another for as long as each fits before the round.
        // Stale readings are dropped between them, since each may take a while.
        while (sharedTurn(until, until)) {
            dropStale();
        }
        if (clock_.stopping()) {
            return false;
        }
        const std::optional<Clock::TimePoint> next = nextStale(status_);
        // With the round 10 s away and a reading that turns stale in 4 s, this wakes after 4 s,
        // drops it and sleeps the other 6.
        const Clock::TimePoint wake = next && *next < until ? *next : until;
        if (progress_) {
            progress_->waitingUntil(wake);
        }
        // A request held for the round wakes nothing: the round serves it.
        const bool slept = share_ != nullptr && !held_
                               ? clock_.sleepUntilWoken(wake, [this] { return share_->waiting(); })
                               : clock_.sleepUntil(wake);
        if (!slept) {
            return false;
        }
        // Woken early, by a stale reading or a shared request, it goes round again; only the
        // round's time ends the rest.
        if (clock_.now() >= until) {
            return true;
        }
    }
}

// True means that a request was dealt with and another may follow; false means none waiting, one
// held back, or a stop. Only the rest passes `until`.
bool LinePoller::sharedTurn(Clock::TimePoint due, std::optional<Clock::TimePoint> until) {
    if (share_ == nullptr) {
        return false;
    }
    std::optional<share::Queued> queued = std::move(held_);
    // Moving out of an optional leaves it engaged, so without the reset the next call would take
    // an emptied request for a held one.
    held_.reset();
    if (!queued) {
        queued = share_->next();
    }
    if (!queued) {
        return false;
    }
    // With the port closed the request is finished at once without a result, and does not wait for
    // an opening.
    if (!reader_) {
        share_->finish(*queued, nullptr, clock_.now());
        publish();
        return true;
    }
    const Clock::TimePoint start =
        lastRequestEnd_ ? std::max(clock_.now(), *lastRequestEnd_ + gap_) : clock_.now();
    const ByteArray body = share::lineBody(queued->request);
    const auto longest =
        sharedRequestTime(line_, body.size() + 2, share::longestLineReply(queued->request));
    // Judged by the longest the exchange may take, so that it cannot delay the round: a start 0.2
    // s before the round with up to 0.3 s needed is held. Kept in held_, it is also taken before
    // newer requests.
    if (until && start + longest > *until) {
        held_ = std::move(queued);
        return false;
    }
    // Stopped while waiting for the pause: the request is already off the queue and must still be
    // finished.
    if (!sleepUntil(start)) {
        share_->finish(*queued, nullptr, clock_.now());
        return false;
    }
    waitingFor(longestRequest(line_));
    const ForwardResult result = reader_->forward(body);
    lastRequestEnd_ = clock_.now();
    share_->finish(*queued, &result, start);
    // A port failure takes the line down just as in polling. Other failures stay with the
    // requester and touch no station's status.
    if (const auto* failure = std::get_if<ReadFailure>(&result);
        failure != nullptr && failure->reason == FailureReason::Port && !clock_.stopping()) {
        lineDown(due, failure->message);
    }
    publish();
    return true;
}

// Each drop is a new state to publish: a subscriber's retained value goes too.
void LinePoller::dropStale() {
    const std::vector<std::size_t> dropped = serve::dropStale(status_, clock_.now());
    if (dropped.empty()) {
        return;
    }
    const auto now = clock_.wallNow();
    for (const std::size_t i : dropped) {
        // The new time is what makes MqttOutbox::update send the state; without it the emptied
        // values would not reach the broker.
        status_.stations[i].settled = now;
    }
    publish();
}

void LinePoller::waitingFor(std::chrono::microseconds longest) {
    if (progress_) {
        progress_->waitingUntil(clock_.now() + longest);
    }
}

std::string LinePoller::stationName(const StationConfig& station) const {
    return "line " + line_.name + ": station " + std::to_string(station.address) +
           (station.name.empty() ? "" : " (" + station.name + ")");
}

void LinePoller::sayChange(std::size_t index, const std::string& text) {
    // pass gives the text to log, or nothing while it holds back repeats. Then only the station's
    // latest text is kept, for sayHeldChange to try again.
    if (const auto line = changes_.pass(text, clock_.now())) {
        log_(*line);
        heldChange_[index].reset();
    } else {
        heldChange_[index] = text;
    }
}

void LinePoller::sayHeldChange(std::size_t index) {
    if (heldChange_[index] && changes_.due(*heldChange_[index], clock_.now())) {
        // A copy, so that sayChange can reset or overwrite the slot without touching its own
        // argument.
        const std::string text = *heldChange_[index];
        sayChange(index, text);
    }
}

bool LinePoller::ensureOpen(Clock::TimePoint due) {
    if (reader_) {
        return true;
    }
    if (!port_.due(due)) {
        return false;
    }
    waitingFor(links::kConnectPatience);
    OpenResult opened = opener_(line_, clock_.stopFlag());
    if (!opened.reader) {
        // Cut short by the stop: no fault of the port's.
        if (!clock_.stopping()) {
            lineDown(due, opened.error);
        }
        return false;
    }
    // An open port does not yet count as up: status_.up waits for carried, after the first request
    // that does not fail on the port.
    reader_ = std::move(opened.reader);
    if (!everOpen_) {
        log_("line " + line_.name + ": port " + line_.port + " open (" +
             links::describe(line_.settings) + ")");
        everOpen_ = true;
    }
    return true;
}

void LinePoller::carried() {
    status_.up = true;
    status_.portError.clear();
    if (port_.carried() == PortHealth::Change::Back) {
        log_("line " + line_.name + ": port " + line_.port + " back (" +
             links::describe(line_.settings) + ")");
    }
}

void LinePoller::lineDown(Clock::TimePoint due, const std::string& why) {
    // Resetting the reader is what ends the round's loop and makes ensureOpen try again. The pause
    // is forgotten with it, as it belongs to the old connection.
    reader_.reset();
    lastRequestEnd_.reset();
    status_.up = false;
    status_.portError = why;
    // Nothing read through a lost port stands.
    const auto now = clock_.wallNow();
    for (StationStatus& station : status_.stations) {
        station.up = false;
        station.temperatures.reset();
        station.settled = now;
        // The module may be exchanged while the line is down, so its ID is asked again.
        // lastModuleId stays, for readId to notice the exchange.
        station.moduleId.reset();
        // The port's fault is each station's: an empty last error beside "down"
        // left the page's reader to find the line's heading.
        station.lastError = why;
    }
    // The status above changes at every failed try; the log speaks only when port_ reports the
    // loss or a reminder is due.
    switch (port_.failed(due, clock_.now())) {
    case PortHealth::Change::Down:
        log_("line " + line_.name + ": " + (everOpen_ ? "port lost: " : "port not open: ") + why);
        break;
    case PortHealth::Change::Reminder:
        log_("line " + line_.name + ": port still down after " + std::to_string(port_.attempts()) +
             " attempts: " + why);
        break;
    default:
        break;
    }
}

void LinePoller::readStation(std::size_t index, Clock::TimePoint due) {
    StationStatus& station = status_.stations[index];
    ++station.requests;
    waitingFor(longestRequest(line_));
    const ReadResult result = reader_->readTemperatures(station.config.address);
    lastRequestEnd_ = clock_.now();
    const auto* failure = std::get_if<ReadFailure>(&result);
    if (failure != nullptr && failure->reason == FailureReason::Port) {
        // A port that fails during the stop was cut short by it, so neither the counters nor the
        // status take it as a fault.
        if (clock_.stopping()) {
            return;
        }
        ++station.failures[static_cast<std::size_t>(failure->reason)];
        // Not the station's doing: the line is down, and opened again later.
        lineDown(due, failure->message);
        return;
    }
    // Reached on a timeout or a bad reply too: the port did its part even if the station did not.
    carried();
    if (const auto* temperatures = std::get_if<Temperatures>(&result)) {
        station.up = true;
        takeReading(station, *temperatures);
        station.lastSuccess = clock_.wallNow();
        station.readAt = *lastRequestEnd_;
        station.settled = station.lastSuccess;
        station.lastError.clear();
        // During the first round single changes stay unsaid, because sayFirstRound sums them up in
        // one line.
        if (health_[index].succeeded() == StationHealth::Change::Up && !firstRound_) {
            sayChange(index, stationName(station.config) + " up");
        }
        return;
    }
    ++station.failures[static_cast<std::size_t>(failure->reason)];
    lastFailure_[index] = failure->reason;
    // The status turns down with this very failure, whatever health_ makes of it; only the log
    // line below depends on its answer.
    station.up = false;
    station.temperatures.reset();
    station.settled = clock_.wallNow();
    station.moduleId.reset();
    station.lastError = failure->message;
    if (health_[index].failed(due) == StationHealth::Change::Down && !firstRound_) {
        sayChange(index, stationName(station.config) + " down: " + failure->message);
    }
}

namespace {

// What a station that did not answer did, without its address: the stations that
// did alike share one phrase in the first round's line.
std::string failedHow(FailureReason reason, const LineConfig& line) {
    switch (reason) {
    case FailureReason::Timeout:
        return "no reply within " + std::to_string(replyTimeout(line).count()) + " ms";
    case FailureReason::Crc:
        return "no valid reply";
    case FailureReason::Exception:
        return "refused the request";
    case FailureReason::Port:
        break;
    }
    return "the port failed";
}

} // namespace

// "line hall: first round: 122 of 125 stations answered; 3, 7 and 9 (oven) did
// not: no reply within 1000 ms; 12 did not: no valid reply".
void LinePoller::sayFirstRound() {
    // Cleared for good, so that later changes are logged station by station.
    firstRound_ = false;
    constexpr std::size_t kNamedPerGroup = 10;
    std::size_t answered = 0;
    std::vector<std::pair<std::string, std::vector<std::string>>> silent;
    for (std::size_t i = 0; i < line_.stations.size(); ++i) {
        if (health_[i].up().value_or(false)) {
            ++answered;
            continue;
        }
        const StationConfig& config = line_.stations[i];
        const std::string how = failedHow(lastFailure_[i], line_);
        auto group = std::find_if(silent.begin(), silent.end(),
                                  [&how](const auto& g) { return g.first == how; });
        if (group == silent.end()) {
            // insert gives the new group's iterator; the old one is no longer valid once the
            // vector has grown.
            group = silent.insert(silent.end(), {how, {}});
        }
        group->second.push_back(std::to_string(config.address) +
                                (config.name.empty() ? "" : " (" + config.name + ")"));
    }
    std::string text = "line " + line_.name + ": first round: " + std::to_string(answered) +
                       " of " + std::to_string(line_.stations.size()) +
                       (line_.stations.size() == 1 ? " station" : " stations") + " answered";
    for (const auto& [how, stations] : silent) {
        const std::size_t named = std::min(stations.size(), kNamedPerGroup);
        text += "; ";
        for (std::size_t n = 0; n < named; ++n) {
            // Compared with all the stations, not with those named: three read "3, 7 and 9", while
            // of twelve the ten named are parted by commas and " and 2 more" follows.
            text += n == 0 ? "" : (n + 1 == stations.size() ? " and " : ", ");
            text += stations[n];
        }
        if (named < stations.size()) {
            text += " and " + std::to_string(stations.size() - named) + " more";
        }
        text += " did not: " + how;
    }
    log_(text);
}

bool LinePoller::wantsId(std::size_t index) const {
    const StationStatus& station = status_.stations[index];
    // Once known, the ID is not asked again until a failed reading or a lost port clears it.
    return line_.moduleIds && reader_ && station.up.value_or(false) && !station.moduleId;
}

void LinePoller::readId(std::size_t index, Clock::TimePoint due) {
    StationStatus& station = status_.stations[index];
    ++station.requests;
    waitingFor(longestRequest(line_));
    const IdResult result = reader_->readId(station.config.address);
    lastRequestEnd_ = clock_.now();
    if (const int* id = std::get_if<int>(&result)) {
        station.moduleId = *id;
        // Compared with the last ID ever read, which outlives an outage: 12 before it and 15 after
        // logs that module 15 has replaced module 12.
        if (station.lastModuleId && *station.lastModuleId != *id) {
            log_(stationName(station.config) + ": module " + std::to_string(*id) +
                 " has replaced module " + std::to_string(*station.lastModuleId));
        }
        station.lastModuleId = *id;
        return;
    }
    // Asked again after the next good read; the temperatures alone say up or down.
    const ReadFailure& failure = std::get<ReadFailure>(result);
    if (failure.reason == FailureReason::Port && clock_.stopping()) {
        return;
    }
    // A failed ID request is counted like any other, but leaves the temperatures just read in
    // place unless the port itself failed.
    ++station.failures[static_cast<std::size_t>(failure.reason)];
    if (failure.reason == FailureReason::Port) {
        lineDown(due, failure.message);
    }
}

} // namespace serve
