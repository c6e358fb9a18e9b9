// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "device/CsvText.h"

namespace device {

// Turns a text into one CSV cell, returning it unchanged when nothing in it calls for quotes.
std::string CsvText(std::string_view text) {
    const bool formula =
        !text.empty() && std::string_view("=+-@\t\r").find(text.front()) != std::string_view::npos;
    if (!formula && text.find_first_of(",\"\r\n") == std::string_view::npos) {
        return std::string(text);
    }
    std::string out = formula ? "\"'" : "\"";
    for (const char c : text) {
        out += c;
        // A quote inside a quoted cell is doubled: a"b becomes "a""b".
        if (c == '"') {
            out += '"';
        }
    }
    return out + '"';
}

} // namespace device
