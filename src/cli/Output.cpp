// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "cli/Output.h"

#include "device/Calibration.h"
#include "device/CsvText.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <map>
#include <sstream>

namespace cli {

namespace {

// Plain text of a scalar, as tables and CSV cells show it.
std::string plain(const Value& value, const std::string& nullText) {
    struct Visitor {
        const std::string& nullText;
        std::string operator()(std::monostate) const { return nullText; }
        std::string operator()(long long n) const { return std::to_string(n); }
        std::string operator()(Tenths t) const { return tenthsText(t.value); }
        std::string operator()(const std::string& s) const { return s; }
        std::string operator()(const Value::List& list) const {
            std::string out;
            for (const Value& v : list) {
                out += (out.empty() ? "" : "  ") + plain(v, nullText);
            }
            return out;
        }
    };
    return std::visit(Visitor{nullText}, value.data);
}

// CSV by hand: one quoting rule on flat rows, less than any library's set-up. Text
// (a name, a port) is defused; our numbers are written as they are.
std::string csvCell(const Value& value) {
    const std::string text = plain(value, "");
    if (std::holds_alternative<std::string>(value.data)) {
        return device::CsvText(text);
    }
    return text;
}

std::string label(const std::string& key) {
    static const std::map<std::string, std::string> kLabels{
        {"address", "Address"},
        {"temperatures_c", "Temperatures (°C)"},
        {"offsets_c", "Offsets (°C)"},
        {"station_address", "Station address"},
        {"baud", "Baud"},
        {"stop_bits", "Stop bits"},
        {"parity", "Parity"},
        {"id", "ID"},
        {"number", "Number"},
        {"port", "Port"},
        {"device", "Device"},
        {"description", "Description"},
        {"state", "State"},
        {"by_id", "By-id name"},
        {"time", "Time"},
        {"line", "Line"},
        {"result", "Result"},
        {"note", "Note"},
        {"file_id", "File's ID"},
        {"differs", "Differs"},
        {"action", "Action"},
    };
    const auto it = kLabels.find(key);
    return it == kLabels.end() ? key : it->second;
}

// Display width: every UTF-8 sequence counts as one column.
std::size_t width(const std::string& text) {
    return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char c) {
        return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    }));
}

std::string padded(const std::string& text, std::size_t to) {
    return text + std::string(to > width(text) ? to - width(text) : 0, ' ');
}

const std::string kTableNull = "error";

void printTable(std::ostream& out, const Record& record) {
    std::size_t column = 0;
    for (const Field& field : record) {
        column = std::max(column, width(label(field.key)));
    }
    for (const Field& field : record) {
        out << padded(label(field.key), column + 2) << plain(field.value, kTableNull) << '\n';
    }
}

void printTable(std::ostream& out, const std::vector<Record>& rows) {
    if (rows.empty()) {
        return;
    }
    std::vector<std::size_t> widths;
    for (const Field& field : rows.front()) {
        widths.push_back(width(label(field.key)));
    }
    for (const Record& row : rows) {
        for (std::size_t i = 0; i < row.size() && i < widths.size(); ++i) {
            widths[i] = std::max(widths[i], width(plain(row[i].value, kTableNull)));
        }
    }
    const auto line = [&](const std::vector<std::string>& cells) {
        std::string text;
        for (std::size_t i = 0; i < cells.size(); ++i) {
            text += i + 1 == cells.size() ? cells[i] : padded(cells[i], widths[i] + 2);
        }
        out << text << '\n';
    };
    std::vector<std::string> header;
    for (const Field& field : rows.front()) {
        header.push_back(label(field.key));
    }
    line(header);
    for (const Record& row : rows) {
        std::vector<std::string> cells;
        for (const Field& field : row) {
            cells.push_back(plain(field.value, kTableNull));
        }
        line(cells);
    }
}

// Keys in the order given; a figure in tenths as a number with its one decimal.
nlohmann::ordered_json jsonOf(const Value& value) {
    struct Visitor {
        nlohmann::ordered_json operator()(std::monostate) const { return nullptr; }
        nlohmann::ordered_json operator()(long long n) const { return n; }
        nlohmann::ordered_json operator()(Tenths t) const { return t.value / 10.0; }
        nlohmann::ordered_json operator()(const std::string& s) const { return s; }
        nlohmann::ordered_json operator()(const Value::List& list) const {
            nlohmann::ordered_json out = nlohmann::ordered_json::array();
            for (const Value& v : list) {
                out.push_back(jsonOf(v));
            }
            return out;
        }
    };
    return std::visit(Visitor{}, value.data);
}

nlohmann::ordered_json jsonOf(const Record& record) {
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    for (const Field& field : record) {
        out[field.key] = jsonOf(field.value);
    }
    return out;
}

// Texts from a port's description may hold bytes that are not UTF-8: replaced, not thrown.
std::string dumped(const nlohmann::ordered_json& json, int indent) {
    return json.dump(indent, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

} // namespace

std::string tenthsText(int tenths) {
    return device::TenthsText(tenths);
}

std::string toJson(const Value& value) {
    return dumped(jsonOf(value), -1);
}

std::string toJson(const Record& record) {
    return dumped(jsonOf(record), -1);
}

std::string toPrettyJson(const Record& record) {
    return dumped(jsonOf(record), 2);
}

std::string csvHeader(const Record& record) {
    std::string out;
    for (const Field& field : record) {
        if (const auto* list = std::get_if<Value::List>(&field.value.data)) {
            for (std::size_t i = 1; i <= list->size(); ++i) {
                out += (out.empty() ? "" : ",") + field.key + "_" + std::to_string(i);
            }
        } else {
            out += (out.empty() ? "" : ",") + field.key;
        }
    }
    return out;
}

std::string csvRow(const Record& record) {
    std::string out;
    bool first = true;
    const auto add = [&](const Value& value) {
        out += first ? "" : ",";
        out += csvCell(value);
        first = false;
    };
    for (const Field& field : record) {
        if (const auto* list = std::get_if<Value::List>(&field.value.data)) {
            std::for_each(list->begin(), list->end(), add);
        } else {
            add(field.value);
        }
    }
    return out;
}

void print(std::ostream& out, Format format, const Record& record) {
    switch (format) {
    case Format::Json:
        out << toJson(record) << '\n';
        break;
    case Format::Csv:
        out << csvHeader(record) << '\n' << csvRow(record) << '\n';
        break;
    case Format::Table:
        printTable(out, record);
        break;
    }
}

void print(std::ostream& out, Format format, const std::vector<Record>& rows) {
    switch (format) {
    case Format::Json: {
        nlohmann::ordered_json list = nlohmann::ordered_json::array();
        for (const Record& row : rows) {
            list.push_back(jsonOf(row));
        }
        out << dumped(list, -1) << '\n';
        break;
    }
    case Format::Csv:
        if (!rows.empty()) {
            out << csvHeader(rows.front()) << '\n';
        }
        for (const Record& row : rows) {
            out << csvRow(row) << '\n';
        }
        break;
    case Format::Table:
        printTable(out, rows);
        break;
    }
}

} // namespace cli
