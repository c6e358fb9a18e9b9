// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "serve/QuietRepeats.h"

namespace serve {

bool QuietRepeats::due(const std::string& text, TimePoint now) const {
    const auto it = said_.find(text);
    return it == said_.end() || now - it->second.at >= every_;
}

std::optional<std::string> QuietRepeats::pass(const std::string& text, TimePoint now) {
    const auto it = said_.find(text);
    if (!due(text, now)) {
        ++it->second.held;
        lastSaid_ = false;
        return std::nullopt;
    }
    std::string out = text;
    if (it != said_.end() && it->second.held > 0) {
        const int held = it->second.held;
        out += " (" + std::to_string(held) + (held == 1 ? " more time" : " more times") +
               " since it was last said)";
    }
    said_[text] = Said{now, 0};
    lastSaid_ = true;
    return out;
}

} // namespace serve
