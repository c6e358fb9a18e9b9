// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <string>
#include <string_view>

namespace device {

// A text (a name from a configuration, a sensor, a port) as one CSV cell, the one
// way every CSV writer of ours puts text: quoted when it holds a comma, a quote or
// a line break; and when it begins with =, +, -, @, a tab or a CR, which a
// spreadsheet would take for a formula ("=HYPERLINK(...)" as a station's name runs
// when the file is opened), a leading ' and quoted, as OWASP's advice on CSV
// injection has it. Our own numbers (-1.5) never go through here: they stay numbers.
std::string CsvText(std::string_view text);

} // namespace device
