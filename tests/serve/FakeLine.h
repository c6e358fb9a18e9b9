// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "serve/Clock.h"
#include "serve/poll/StationReader.h"

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace serve::test {

// Time that moves only when the poller sleeps or a fake read takes its time; it
// stops at `end`, so that run() returns.
class VirtualClock : public Clock {
public:
    explicit VirtualClock(std::chrono::microseconds end) : end_(TimePoint{} + end) {}

    TimePoint now() override { return now_; }
    std::chrono::system_clock::time_point wallNow() override {
        return std::chrono::system_clock::from_time_t(1800000000) +
               std::chrono::duration_cast<std::chrono::system_clock::duration>(
                   now_.time_since_epoch());
    }
    bool sleepUntil(TimePoint until) override {
        if (until > end_) {
            moveTo(end_);
            return false;
        }
        moveTo(std::max(now_, until));
        return true;
    }
    // Wakes at each event on the way that leaves `woken` true.
    bool sleepUntilWoken(TimePoint until, const std::function<bool()>& woken) override {
        while (!events_.empty() && events_.begin()->first < std::min(until, end_)) {
            moveTo(std::max(now_, events_.begin()->first));
            if (woken()) {
                return true;
            }
        }
        return sleepUntil(until);
    }
    bool stopping() override { return now_ >= end_; }
    void advance(std::chrono::microseconds by) { moveTo(now_ + by); }
    // `what` runs once the clock reaches `at`: a share client's request coming.
    void at(std::chrono::microseconds at, std::function<void()> what) {
        events_.emplace(TimePoint{} + at, std::move(what));
    }
    std::chrono::microseconds elapsed() const {
        return std::chrono::duration_cast<std::chrono::microseconds>(now_.time_since_epoch());
    }

private:
    void moveTo(TimePoint to) {
        while (!events_.empty() && events_.begin()->first <= to) {
            now_ = std::max(now_, events_.begin()->first);
            auto what = std::move(events_.begin()->second);
            events_.erase(events_.begin());
            what();
        }
        now_ = to;
    }

    TimePoint now_{};
    TimePoint end_;
    std::multimap<TimePoint, std::function<void()>> events_;
};

// A line of scripted stations: each read takes its time on the virtual clock
// and answers as the station's function says at that moment.
struct FakeLine {
    struct Request {
        std::chrono::microseconds at;
        int address;
    };
    using Answer = std::function<ReadResult(std::chrono::microseconds now)>;

    explicit FakeLine(VirtualClock& clock) : clock(clock) {}

    // The port opens when `portOpen` says so at that moment.
    LineOpener opener() {
        return [this](const LineConfig&, const links::Flag*) -> OpenResult {
            ++opens;
            if (!portOpen(clock.elapsed())) {
                return {nullptr, "port /dev/ttyX not found"};
            }
            return {std::make_unique<Reader>(*this), {}};
        };
    }

    VirtualClock& clock;
    std::map<int, Answer> stations;
    std::chrono::microseconds readTime{std::chrono::milliseconds(20)};
    std::function<bool(std::chrono::microseconds)> portOpen = [](auto) { return true; };
    std::map<int, int> ids;
    std::vector<Request> requests;
    std::vector<Request> idRequests;
    // A share client's requests as they went onto the line, and how each is answered.
    struct Forwarded {
        std::chrono::microseconds at;
        ByteArray body;
    };
    std::vector<Forwarded> forwarded;
    std::function<ForwardResult(const ByteArray& body)> forwardAnswer = [](const ByteArray&) {
        return ForwardResult(ReadFailure{FailureReason::Timeout, "no reply"});
    };
    int opens = 0;

private:
    class Reader : public StationReader {
    public:
        explicit Reader(FakeLine& line) : line_(line) {}
        ReadResult readTemperatures(int address) override {
            line_.requests.push_back({line_.clock.elapsed(), address});
            line_.clock.advance(line_.readTime);
            const auto it = line_.stations.find(address);
            if (it == line_.stations.end()) {
                return ReadFailure{FailureReason::Timeout, "no reply"};
            }
            return it->second(line_.clock.elapsed());
        }
        IdResult readId(int address) override {
            line_.idRequests.push_back({line_.clock.elapsed(), address});
            line_.clock.advance(line_.readTime);
            const auto it = line_.ids.find(address);
            if (it == line_.ids.end()) {
                return ReadFailure{FailureReason::Timeout, "no reply"};
            }
            return it->second;
        }
        ForwardResult forward(const ByteArray& body) override {
            line_.forwarded.push_back({line_.clock.elapsed(), body});
            line_.clock.advance(line_.readTime);
            return line_.forwardAnswer(body);
        }

    private:
        FakeLine& line_;
    };
};

inline FakeLine::Answer answers(Temperatures temperatures) {
    return [temperatures](auto) -> ReadResult { return temperatures; };
}

} // namespace serve::test
