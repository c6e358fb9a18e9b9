#include "serve/LinePoller.h"

#include "link/TcpClient.h"
#include "link/WatchSchedule.h"
#include "serve/RoundEstimate.h"

namespace serve {

LinePoller::LinePoller(LineConfig line, LineOpener opener, Clock& clock, Publish publish, Log log)
    : line_(std::move(line)), opener_(std::move(opener)), clock_(clock),
      publish_(std::move(publish)), log_(std::move(log)), gap_(pauseBetweenRequests(line_)),
      status_(initialStatus(line_)) {
    health_.assign(line_.stations.size(), StationHealth(line_.interval));
}

void LinePoller::carryCounters(const LineStatus& before) {
    skippedBefore_ = before.roundsSkipped;
    serve::carryCounters(status_, before);
    for (std::size_t i = 0; i < line_.stations.size(); ++i) {
        for (const StationStatus& old : before.stations) {
            if (old.config.address == line_.stations[i].address && old.up) {
                health_[i].assume(*old.up);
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
        if (skippedBefore_ + schedule.skipped() != status_.roundsSkipped) {
            status_.roundsSkipped = skippedBefore_ + schedule.skipped();
            publish_(status_);
        }
        if (!sleepUntil(due)) {
            return;
        }
    }
}

void LinePoller::round(Clock::TimePoint due) {
    const Clock::TimePoint began = clock_.now();
    if (ensureOpen(due)) {
        for (std::size_t i = 0; i < line_.stations.size() && reader_; ++i) {
            if (!health_[i].due(due)) {
                continue;
            }
            if (lastRequestEnd_ && !sleepUntil(*lastRequestEnd_ + gap_)) {
                break;
            }
            readStation(i, due);
            publish_(status_);
            if (wantsId(i)) {
                if (!sleepUntil(*lastRequestEnd_ + gap_)) {
                    break;
                }
                readId(i, due);
                publish_(status_);
            }
        }
    }
    status_.rounds.add(clock_.now() - began);
    publish_(status_);
}

bool LinePoller::sleepUntil(Clock::TimePoint until) {
    if (progress_) {
        progress_->waitingUntil(until);
    }
    return clock_.sleepUntil(until);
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
        station.moduleId.reset();
    }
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
        if (clock_.stopping()) {
            return;
        }
        ++station.failures[static_cast<std::size_t>(failure->reason)];
        // Not the station's doing: the line is down, and opened again later.
        lineDown(due, failure->message);
        return;
    }
    carried();
    if (const auto* temperatures = std::get_if<Temperatures>(&result)) {
        station.up = true;
        station.temperatures = *temperatures;
        station.lastSuccess = clock_.wallNow();
        station.settled = station.lastSuccess;
        station.lastError.clear();
        if (health_[index].succeeded() == StationHealth::Change::Up) {
            log_(stationName(station.config) + " up");
        }
        return;
    }
    ++station.failures[static_cast<std::size_t>(failure->reason)];
    station.up = false;
    station.temperatures.reset();
    station.settled = clock_.wallNow();
    station.moduleId.reset();
    station.lastError = failure->message;
    if (health_[index].failed(due) == StationHealth::Change::Down) {
        log_(stationName(station.config) + " down: " + failure->message);
    }
}

bool LinePoller::wantsId(std::size_t index) const {
    const StationStatus& station = status_.stations[index];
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
    ++station.failures[static_cast<std::size_t>(failure.reason)];
    if (failure.reason == FailureReason::Port) {
        lineDown(due, failure.message);
    }
}

} // namespace serve
