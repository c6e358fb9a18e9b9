// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <string_view>

namespace notice {

// Printed after the "name version" line of --version, in the GNU tools' words:
// help2man makes the manual page's COPYRIGHT section of the lines from
// "Copyright" on, and scripts read the first line alone.
inline constexpr std::string_view kLicence =
    "Copyright (C) 2026 The tmconsole developers\n"
    "License GPL-3.0-or-later <https://gnu.org/licenses/gpl.html>.\n"
    "This is free software: you are free to change and redistribute it.\n"
    "There is NO WARRANTY, to the extent permitted by law.\n";

} // namespace notice
