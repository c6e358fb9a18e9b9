// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "serve/config/Config.h"

#include <string>
#include <vector>

namespace serve {

// What a reload changes, one log line each: a line added, removed, or changed
// (with the keys that differ), and the [mqtt] section added, removed or changed.
// Nothing for what stays as it was.
std::vector<std::string> configChanges(const ServeConfig& before, const ServeConfig& after);

} // namespace serve
