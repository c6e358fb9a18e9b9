// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "device/Files.h"

#include <optional>
#include <string>

namespace cli {

// A job's CSV record (--record): rows appended to a new or empty file, which gets the
// header first, or to one that already starts with the same header; any other file is
// refused before the job starts, so a record is never mixed into another file. Each
// row is flushed, and a row the system would not take is reported, never lost quietly.
class RecordFile {
public:
    // Throws Failure (Record) when the file cannot be used.
    RecordFile(const std::string& path, const std::string& header);

    // Throws Failure (Record) naming the file when the row cannot be written.
    void append(const std::string& row);

private:
    std::string path_;
    device::AppendFile file_;
};

} // namespace cli
