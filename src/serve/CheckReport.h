// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "serve/config/Config.h"

#include <string>
#include <vector>

namespace serve {

// What the service would poll, for --check: per line its port, settings, cadence,
// wait and gap, then its stations and the channels exported.
std::string checkReport(const ServeConfig& config);

// What --check says besides, on standard error: a line that cannot ask all its
// stations within its interval; a password file that the service could not read
// (`fatal`), or that only the service can (a credential).
struct CheckNote {
    bool fatal = false;
    std::string text;
};
std::vector<CheckNote> checkNotes(const ServeConfig& config);

} // namespace serve
