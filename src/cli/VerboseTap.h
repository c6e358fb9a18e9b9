// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "cli/Environment.h"
#include "cli/Links.h"

#include <ostream>

namespace cli {

// Frames as lines of text, each stamped with the local time to the millisecond:
// 2026-12-14T09:15:02.031+01:00 sent     01 03 00 28 00 01 04 02
// 2026-12-14T09:15:02.047+01:00 received 01 03 02 00 FD 79 C5 (bad CRC)
class VerboseTap : public FrameTap {
public:
    VerboseTap(std::ostream& out, Clock& clock) : out_(out), clock_(clock) {}
    void frame(Kind kind, std::span<const std::uint8_t> bytes, std::string_view fault) override;

private:
    std::ostream& out_;
    Clock& clock_;
};

} // namespace cli
