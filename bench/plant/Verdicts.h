// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "Exports.h"
#include "Plant.h"

#include <cstdint>
#include <map>
#include <mutex>
#include <string>

namespace plant {

struct Tally {
    std::uint64_t values = 0; // temperatures compared with what the module held
    std::uint64_t stale = 0;
    std::uint64_t wrong = 0;
};

// Every exported temperature against the rig's truth. Wrong: a value the module never
// held at the time the export gives it (or held while the channel was in its error
// mark). Stale: one older than two of its line's intervals, or one read before its
// station was asked and did not answer (or before its line's device vanished), still
// exported once the service had had time to notice.
class Verdicts {
public:
    explicit Verdicts(const Plant& plant);

    void scrape(const MetricsPage& page, Steady::time_point at);
    // `settling`: the message may be one kept while the broker was away, sent late.
    void state(const StateMessage& state, Steady::time_point arrived, bool settling);

    Tally scrapes() const;
    Tally states() const;

private:
    enum class Finding { Fine, Stale, Wrong };
    Finding judge(int line, int address, int channel, int tenths, Steady::time_point read,
                  std::optional<Steady::time_point> seen, std::string& why) const;
    void count(Tally& tally, Finding finding, const std::string& what);

    const Plant& plant_;
    std::map<std::string, int> lineIndex_;
    mutable std::mutex mutex_;
    Tally scrapes_;
    Tally states_;
    int told_ = 0;
};

} // namespace plant
