// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "cli/VerboseTap.h"

#include "device/LocalTime.h"
#include "modbus/FrameCodec.h"

#include <array>

namespace cli {

void VerboseTap::frame(Kind kind, std::span<const std::uint8_t> bytes, std::string_view fault) {
    // One width, so that the bytes of every line start in one column.
    static constexpr std::array<std::string_view, 3> kLabels{"sent    ", "received", "late    "};
    out_ << device::IsoLocalTime(clock_.wallNow()) << ' '
         << kLabels.at(static_cast<std::size_t>(kind)) << ' ' << GetHEXString(bytes);
    if (!fault.empty()) {
        out_ << " (" << fault << ')';
    }
    out_ << std::endl;
}

} // namespace cli
