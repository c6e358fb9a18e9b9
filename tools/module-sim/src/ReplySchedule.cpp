// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "modulesim/ReplySchedule.h"

#include <algorithm>
#include <array>
#include <utility>

namespace modulesim {

namespace {

constexpr std::array<std::pair<Fault, std::string_view>, 5> kFaultNames{{
    {Fault::None, "none"},
    {Fault::Silent, "silent"},
    {Fault::BadCrc, "bad-crc"},
    {Fault::Split, "split"},
    {Fault::Stray, "stray"},
}};

} // namespace

std::optional<Fault> faultFromName(std::string_view name) {
    for (const auto& [fault, text] : kFaultNames) {
        if (text == name) {
            return fault;
        }
    }
    return std::nullopt;
}

std::string_view faultName(Fault fault) {
    for (const auto& [candidate, text] : kFaultNames) {
        if (candidate == fault) {
            return text;
        }
    }
    return "?";
}

std::chrono::microseconds transmissionTime(std::size_t bytes, int baud) {
    const std::uint64_t bits = std::uint64_t{bytes} * 10U * 1'000'000U;
    const auto rate = static_cast<std::uint64_t>(baud);
    return std::chrono::microseconds((bits + rate - 1) / rate);
}

std::chrono::microseconds silenceGap(int baud) {
    const auto gap = std::chrono::microseconds(35'000'000LL / baud); // 3.5 chars of 10 bits
    return std::max<std::chrono::microseconds>(gap, kMinSilenceGap);
}

std::vector<Burst> planReply(const Bytes& reply, std::size_t requestLength, int baud, Fault fault) {
    const auto due = transmissionTime(requestLength + reply.size(), baud);
    switch (fault) {
    case Fault::Silent:
        return {};
    case Fault::BadCrc: {
        Bytes corrupted = reply;
        if (!corrupted.empty()) {
            corrupted.back() ^= 0xFF;
        }
        return {{due, corrupted, true}};
    }
    case Fault::Split: {
        const auto half = static_cast<std::ptrdiff_t>(reply.size() / 2);
        return {{due, Bytes(reply.begin(), reply.begin() + half), false},
                {due + kSplitGap, Bytes(reply.begin() + half, reply.end()), true}};
    }
    case Fault::Stray:
        return {{due, Bytes{kStrayByte}, true}, {due + kStrayLead, reply, true}};
    case Fault::None:
        break;
    }
    return {{due, reply, true}};
}

} // namespace modulesim
