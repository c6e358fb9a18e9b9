// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "cli/Exit.h"

#include <array>
#include <utility>

namespace cli {

Exit exitOf(links::Fault fault) {
    using links::Fault;
    static constexpr std::array<std::pair<Fault, Exit>, 10> kExits{{
        {Fault::NoReply, Exit::NoReply},
        {Fault::Garbled, Exit::NoReply},
        {Fault::Exception, Exit::Refused},
        {Fault::Refused, Exit::Port},
        {Fault::PortNotFound, Exit::Port},
        {Fault::PortBusy, Exit::Port},
        {Fault::PortNotPermitted, Exit::Port},
        {Fault::PortLost, Exit::Port},
        {Fault::Invalid, Exit::Usage},
        {Fault::Stopped, Exit::Interrupted},
    }};
    for (const auto& [from, to] : kExits) {
        if (from == fault) {
            return to;
        }
    }
    return Exit::Port;
}

} // namespace cli
