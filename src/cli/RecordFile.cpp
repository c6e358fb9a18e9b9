// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "cli/RecordFile.h"

#include "cli/Exit.h"
#include "device/Calibration.h"

#include <filesystem>

#include <cerrno>
#include <cstring>

namespace cli {

namespace {

[[noreturn]] void fail(const std::string& path, const std::string& why) {
    throw Failure(Exit::Record, "--record: cannot write " + path + ": " + why);
}

std::string reason(int error) {
    return error != 0 ? std::strerror(error) : "the write failed";
}

} // namespace

RecordFile::RecordFile(const std::string& path, const std::string& header) : path_(path) {
    const std::string refusal = device::RecordRefusal(path, header);
    if (!refusal.empty()) {
        throw Failure(Exit::Record, "--record: " + refusal + "; nothing written");
    }
    std::error_code error;
    const bool empty =
        !std::filesystem::exists(path, error) || std::filesystem::file_size(path, error) == 0;
    errno = 0;
    file_.open(path, std::ios::app | std::ios::binary);
    if (!file_) {
        fail(path, reason(errno));
    }
    if (empty) {
        append(header);
    }
}

void RecordFile::append(const std::string& row) {
    errno = 0;
    file_ << row << '\n' << std::flush;
    if (!file_) {
        fail(path_, reason(errno));
    }
}

} // namespace cli
