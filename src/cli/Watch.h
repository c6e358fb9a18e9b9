// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "cli/Exit.h"
#include "cli/Session.h"

#include <cstddef>
#include <string>

namespace cli {

// Reads the stations' temperatures on a schedule until Ctrl-C or --count, printing
// a line per station and sample, and a summary on standard error.
Exit watchCommand(Session& session);

// What a file named by --output holds at its start, read back before appending: nothing
// (a new or empty file, which gets the header), a watch record's header line (LF or
// CRLF), or anything else, which is refused so that rows never spoil another file.
enum class OutputStart { Empty, WatchRecord, Foreign };
OutputStart outputStartOf(const std::string& start);
// How much of the file outputStartOf needs: the header and its line end.
std::size_t outputStartBytes();

} // namespace cli
