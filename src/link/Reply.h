// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "link/Fault.h"

#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace links {

// Silence, or an answer that does not hold together (a wrong CRC, a cut or garbled
// frame, as when several modules answer one broadcast at once). Scan, find and watch
// expect it, so a link returns it; a refusal or a port fault is a Failure.
struct NoReply {
    std::string message;
    bool garbled = false;
    // For a garbled answer, what was wrong with it ("Invalid CRC"), short enough for a
    // table row.
    std::string fault = {};
};

// What a transaction brought back: `T`, or no reply.
template <class T> class [[nodiscard]] Reply {
public:
    Reply(T value) : outcome_(std::move(value)) {}
    Reply(NoReply none) : outcome_(std::move(none)) {}

    bool answered() const { return std::holds_alternative<T>(outcome_); }
    const NoReply& noReply() const { return std::get<NoReply>(outcome_); }

    // For a caller to whom silence is an error: the value, or Failure (NoReply).
    const T& value() const {
        if (!answered()) {
            throw LinkError(noReply().garbled ? Fault::Garbled : Fault::NoReply, noReply().message);
        }
        return std::get<T>(outcome_);
    }

    // The value put through `f`, or the same no-reply.
    template <class F> Reply<std::invoke_result_t<F, const T&>> then(F f) const {
        if (!answered()) {
            return noReply();
        }
        return f(std::get<T>(outcome_));
    }

private:
    std::variant<T, NoReply> outcome_;
};

// A write's reply carries nothing but its having come.
struct Written {};

} // namespace links
