// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "Verdicts.h"

#include <cstdio>

namespace plant {

namespace {

using namespace std::chrono_literals;

// The read behind an export happened at most this long before the time it carries
// (request, reply and a busy machine's delay) and not after it.
constexpr auto kReadBefore = 1500ms;
constexpr auto kClockSlack = 100ms;
// Time the service has to take a reading down once the station failed to answer.
constexpr auto kNoticeMargin = 2s;
constexpr int kExamplesTold = 20;

double seconds(Steady::duration d) {
    return std::chrono::duration<double>(d).count();
}

} // namespace

Verdicts::Verdicts(const Plant& plant) : plant_(plant) {
    for (int l = 0; l < static_cast<int>(plant.lines().size()); ++l) {
        lineIndex_[plant.lines()[static_cast<std::size_t>(l)].name] = l;
    }
}

Verdicts::Finding Verdicts::judge(int line, int address, int channel, int tenths,
                                  Steady::time_point read, std::optional<Steady::time_point> seen,
                                  std::string& why) const {
    const Steady::time_point from = read - kReadBefore;
    const Steady::time_point to = read + kClockSlack;
    if (plant_.inErrorMark(line, address, channel, from, to)) {
        why = "a value while the channel was in its error mark";
        return Finding::Wrong;
    }
    if (!plant_.held(line, address, channel, tenths, from, to)) {
        why = "a value the module never held then";
        return Finding::Wrong;
    }
    if (!seen) {
        return Finding::Fine;
    }
    const auto interval = plant_.lines()[static_cast<std::size_t>(line)].interval;
    if (*seen - read > 2 * interval) {
        why = "read " + std::to_string(seconds(*seen - read)) + " s before";
        return Finding::Stale;
    }
    if (const auto asked = plant_.lastUnanswered(line, address);
        asked && read<*asked&& * seen> * asked + kNoticeMargin) {
        why = "read before the station stopped answering";
        return Finding::Stale;
    }
    if (const auto gone = plant_.vanishedAt(line);
        gone && read<*gone&& * seen> * gone + interval + kNoticeMargin) {
        why = "read before the line's device vanished";
        return Finding::Stale;
    }
    return Finding::Fine;
}

void Verdicts::count(Tally& tally, Finding finding, const std::string& what) {
    ++tally.values;
    if (finding == Finding::Fine) {
        return;
    }
    ++(finding == Finding::Stale ? tally.stale : tally.wrong);
    if (told_++ < kExamplesTold) {
        std::fprintf(stderr, "%s %s\n",
                     finding == Finding::Stale ? "stale:" : "wrong:", what.c_str());
    }
}

void Verdicts::scrape(const MetricsPage& page, Steady::time_point at) {
    std::lock_guard lock(mutex_);
    for (const auto& [key, station] : page.stations) {
        const auto line = lineIndex_.find(key.line);
        if (line == lineIndex_.end() || station.tenths.empty()) {
            continue;
        }
        if (!station.lastSuccess) {
            count(scrapes_, Finding::Wrong,
                  key.line + "/" + std::to_string(key.address) +
                      ": temperatures without a last success");
            continue;
        }
        const Steady::time_point read = plant_.toSteady(*station.lastSuccess);
        for (const auto& [channel, tenths] : station.tenths) {
            std::string why;
            const Finding finding =
                judge(line->second, key.address, channel - 1, tenths, read, at, why);
            count(scrapes_, finding,
                  "/metrics " + key.line + "/" + std::to_string(key.address) + " channel " +
                      std::to_string(channel) + " = " + std::to_string(tenths) + " tenths: " + why);
        }
    }
}

void Verdicts::state(const StateMessage& state, Steady::time_point arrived, bool settling) {
    std::lock_guard lock(mutex_);
    const auto line = lineIndex_.find(state.station.line);
    if (line == lineIndex_.end()) {
        return;
    }
    const Steady::time_point read = plant_.toSteady(state.time);
    for (std::size_t c = 0; c < state.tenths.size(); ++c) {
        if (!state.tenths[c]) {
            continue;
        }
        std::string why;
        Finding finding = Finding::Fine;
        if (!state.up) {
            why = "a value in a state that says down";
            finding = Finding::Wrong;
        } else {
            finding =
                judge(line->second, state.station.address, static_cast<int>(c), *state.tenths[c],
                      read, settling ? std::nullopt : std::optional(arrived), why);
        }
        count(states_, finding,
              "MQTT " + state.station.line + "/" + std::to_string(state.station.address) +
                  " channel " + std::to_string(c + 1) + " = " + std::to_string(*state.tenths[c]) +
                  " tenths: " + why);
    }
}

Tally Verdicts::scrapes() const {
    std::lock_guard lock(mutex_);
    return scrapes_;
}

Tally Verdicts::states() const {
    std::lock_guard lock(mutex_);
    return states_;
}

} // namespace plant
