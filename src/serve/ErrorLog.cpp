// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "serve/ErrorLog.h"

#include "device/LocalTime.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace serve {

bool isJournalStream(const char* journalStream, int fd) {
    if (journalStream == nullptr) {
        return false;
    }
    std::uintmax_t device = 0;
    std::uintmax_t inode = 0;
    if (std::sscanf(journalStream, "%" SCNuMAX ":%" SCNuMAX, &device, &inode) != 2) {
        return false;
    }
    struct stat status {};
    return fstat(fd, &status) == 0 && static_cast<std::uintmax_t>(status.st_dev) == device &&
           static_cast<std::uintmax_t>(status.st_ino) == inode;
}

std::string stampedLine(std::chrono::system_clock::time_point time, const std::string& text) {
    return device::IsoLocalTime(time) + " " + text;
}

Log standardErrorLog() {
    const bool journal = isJournalStream(std::getenv("JOURNAL_STREAM"), STDERR_FILENO);
    return [journal](const std::string& line) {
        static std::mutex mutex;
        const std::string out =
            journal ? line : stampedLine(std::chrono::system_clock::now(), line);
        std::lock_guard lock(mutex);
        std::cerr << out << std::endl;
    };
}

} // namespace serve
