// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "modulesim/ReplySchedule.h"

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

namespace modulesim {

// Faults of single stations on a line, beside the line's own: one station silent or
// sending bad CRCs while the others answer, as one failing module on a bus does.
class StationFaults {
public:
    // No value: the station follows the line's fault again.
    void set(std::uint8_t address, std::optional<Fault> fault);
    // The fault that shapes a reply from `answeredBy`: a station's own when one station
    // answered and it has one, else the line's (a collision is the line's business).
    Fault forReply(Fault line, const std::vector<std::uint8_t>& answeredBy) const;

private:
    std::map<std::uint8_t, Fault> faults_;
};

} // namespace modulesim
