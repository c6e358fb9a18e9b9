// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "serve/poll/LinePoller.h"

#include <chrono>
#include <string>

namespace serve {

// Lines to standard error, whole, whichever thread writes them. The journal
// stamps each line itself; anywhere else (a terminal, a file, a container's log)
// each line begins with the local time.
Log standardErrorLog();

// Whether `fd` is the stream that $JOURNAL_STREAM ("DEVICE:INODE", as systemd
// sets it) names.
bool isJournalStream(const char* journalStream, int fd);

// "2026-12-14T09:15:02.031+01:00 " and the text.
std::string stampedLine(std::chrono::system_clock::time_point time, const std::string& text);

} // namespace serve
