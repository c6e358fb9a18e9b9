// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "modulesim/StationFaults.h"

namespace modulesim {

void StationFaults::set(std::uint8_t address, std::optional<Fault> fault) {
    if (fault) {
        faults_[address] = *fault;
    } else {
        faults_.erase(address);
    }
}

Fault StationFaults::forReply(Fault line, const std::vector<std::uint8_t>& answeredBy) const {
    if (answeredBy.size() != 1) {
        return line;
    }
    const auto it = faults_.find(answeredBy.front());
    return it == faults_.end() ? line : it->second;
}

} // namespace modulesim
