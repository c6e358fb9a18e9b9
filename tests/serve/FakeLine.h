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
            now_ = end_;
            return false;
        }
        now_ = std::max(now_, until);
        return true;
    }
    bool stopping() override { return now_ >= end_; }
    void advance(std::chrono::microseconds by) { now_ += by; }
    std::chrono::microseconds elapsed() const {
        return std::chrono::duration_cast<std::chrono::microseconds>(now_.time_since_epoch());
    }

private:
    TimePoint now_{};
    TimePoint end_;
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

    private:
        FakeLine& line_;
    };
};

inline FakeLine::Answer answers(Temperatures temperatures) {
    return [temperatures](auto) -> ReadResult { return temperatures; };
}

} // namespace serve::test
