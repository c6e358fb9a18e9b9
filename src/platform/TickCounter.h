// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <cstdint>

// The system's millisecond tick counter: unsigned 32 bits, wraps after ~49.7 days.
class TickCounter {
public:
    virtual ~TickCounter() = default;
    virtual std::uint32_t now() const = 0;
};
