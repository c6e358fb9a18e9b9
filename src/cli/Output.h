// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "cli/Value.h"

#include <ostream>
#include <string>
#include <vector>

namespace cli {

enum class Format { Table, Json, Csv };

// One JSON value on one line; keys keep their order.
std::string toJson(const Value& value);
std::string toJson(const Record& record);
// The same, two spaces an indent level, for files that people read and edit.
std::string toPrettyJson(const Record& record);

// The CSV header of a record's fields: a list becomes one column per element,
// named key_1, key_2, ...
std::string csvHeader(const Record& record);
std::string csvRow(const Record& record);

// A record, or rows of records, in the chosen form, ending with a line break.
void print(std::ostream& out, Format format, const Record& record);
void print(std::ostream& out, Format format, const std::vector<Record>& rows);

} // namespace cli
