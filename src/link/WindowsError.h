// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <string>

namespace links {

// The system's own text for a Windows error code, with the code: "the device is
// not ready (Windows error 21)".
std::string windowsErrorText(unsigned long error);

} // namespace links
