// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "cli/RecordFile.h"

#include "cli/Exit.h"
#include "device/Calibration.h"

namespace cli {

namespace {

[[noreturn]] void fail(const std::string& path, const std::string& why) {
    throw Failure(Exit::Record, "--record: cannot write " + path + ": " + why);
}

} // namespace

RecordFile::RecordFile(const std::string& path, const std::string& header) : path_(path) {
    const std::string refusal = device::RecordRefusal(path, header);
    if (!refusal.empty()) {
        throw Failure(Exit::Record, "--record: " + refusal + "; nothing written");
    }
    bool empty = false;
    if (const std::string why = file_.open(path, empty); !why.empty()) {
        throw Failure(Exit::Record, "--record: cannot write " + why);
    }
    if (empty) {
        append(header);
    }
}

void RecordFile::append(const std::string& row) {
    if (const std::string why = file_.write(row + "\n"); !why.empty()) {
        fail(path_, why);
    }
}

} // namespace cli
