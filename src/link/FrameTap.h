// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace links {

// Where a link shows the bytes it puts on the line and takes off it, as they
// travel (an RTU frame with its CRC, a Modbus TCP frame with its header), for a
// person debugging a line (tmctl --verbose).
class FrameTap {
public:
    enum class Kind {
        Sent,
        Received,
        Late, // found waiting before a request, and dropped
    };

    virtual ~FrameTap() = default;
    // `fault` says what is wrong with received bytes ("bad CRC"); empty when nothing is.
    virtual void frame(Kind kind, std::span<const std::uint8_t> bytes,
                       std::string_view fault = {}) = 0;
};

} // namespace links
