// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace cli {

// A reading in tenths, shown with exactly one decimal: -15 -> -1.5.
struct Tenths {
    int value = 0;
    bool operator==(const Tenths&) const = default;
};

// What a command reports: null (a channel in error), a whole number, a figure in
// tenths, a text, or a list of these.
struct Value {
    using List = std::vector<Value>;
    std::variant<std::monostate, long long, Tenths, std::string, List> data;

    Value() = default;
    Value(long long n) : data(n) {}
    Value(int n) : data(static_cast<long long>(n)) {}
    Value(Tenths t) : data(t) {}
    Value(std::string s) : data(std::move(s)) {}
    Value(const char* s) : data(std::string(s)) {}
    Value(List l) : data(std::move(l)) {}

    bool isNull() const { return std::holds_alternative<std::monostate>(data); }
    bool operator==(const Value&) const = default;
};

struct Field {
    std::string key;
    Value value;
};

// Fields in the order they are shown; keys are the machine formats' names.
using Record = std::vector<Field>;

std::string tenthsText(int tenths);

} // namespace cli
