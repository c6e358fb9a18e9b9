// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "cli/ThroughShare.h"

#include "link/PortLock.h"
#include "link/ReplyTimeout.h"
#include "modbus/NetworkPort.h"

#include <algorithm>
#include <memory>

namespace cli {

// Wraps a link opener so that each opening first asks who holds the serial port and, if that
// holder has a way in, opens the way in instead. Network names, ports without a holder and holders
// without a way in go to `open` unchanged.
LinkOpener throughShare(LinkOpener open, LinkOpener openShare, std::ostream& err) {
    // Held by pointer so that copies of the returned opener share it and the line is said once
    // among them all.
    auto said = std::make_shared<bool>(false);
    if (!openShare) {
        openShare = open;
    }
    return [open = std::move(open), openShare = std::move(openShare), &err,
            said](const std::string& device, const Line& line, std::chrono::milliseconds timeout) {
        if (IsNetworkPortName(device)) {
            return open(device, line, timeout);
        }
        const std::optional<links::PortHolder> holder = links::portHolder(device);
        if (!holder || holder->wayIn.empty()) {
            return open(device, line, timeout);
        }
        if (!*said) {
            err << "through " << (holder->program.empty() ? "tmctl-serve" : holder->program)
                << " (pid " << holder->pid << "), which holds " << device << "\n";
            *said = true;
        }
        // The longer time-out counts: 300 ms asked against a default of 500 ms would give 500 +
        // 1000 = 1500 ms.
        const auto wait = std::max(timeout, links::defaultReplyTimeout(holder->wayIn, line.baud)) +
                          kShareTurnWait;
        return openShare(holder->wayIn, line, wait);
    };
}

} // namespace cli
