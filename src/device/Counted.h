// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <cstdint>
#include <string>

namespace device {

// "1 sample", "2 samples": a count and its noun as a reader expects them, in
// tmctl's and the service's messages. `plural` for the nouns that take more
// than an s ("address", "addresses").
inline std::string counted(std::uint64_t count, const std::string& noun,
                           const std::string& plural = {}) {
    return std::to_string(count) + " " + (count == 1 ? noun : plural.empty() ? noun + "s" : plural);
}

} // namespace device
