// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "console/PendingRequest.h"

#include "device/Quantities.h"

#include <algorithm>
#include <iterator>

namespace {

constexpr std::int32_t kAutoFindCode = -1;
// A quantity without a read of all channels in one request.
constexpr std::int32_t kNoAllCode = 0;

// The code of channel c read alone is `first` + c - 1 (temperature of channel
// 3: 2 + 2 = 4).
struct ReadCodes {
    device::Quantity quantity;
    std::int32_t first;
    std::int32_t all = kNoAllCode;
};

using Q = device::Quantity;
constexpr ReadCodes kReadCodes[] = {
    {Q::Temperature, 2, 6}, {Q::Offset, 31, 35}, {Q::RandomId, 8}, {Q::StationAddress, 9},
    {Q::BaudRate, 10},      {Q::StopBits, 50},   {Q::Parity, 51},
};
// Every quantity is read, so each has its row; CodesOf relies on it.
static_assert(std::size(kReadCodes) == std::size(device::kQuantities));

const ReadCodes& CodesOf(device::Quantity quantity) {
    return *std::find_if(std::begin(kReadCodes), std::end(kReadCodes),
                         [quantity](const ReadCodes& row) { return row.quantity == quantity; });
}

} // namespace

std::optional<device::Read> ReadOf(const PendingRequest& pending) {
    if (const auto* read = std::get_if<device::Read>(&pending)) {
        return *read;
    }
    return std::nullopt;
}

bool IsAutoFind(const PendingRequest& pending) {
    return std::holds_alternative<AwaitAutoFind>(pending);
}

std::int32_t PendingCmdOf(const PendingRequest& pending) {
    if (IsAutoFind(pending)) {
        return kAutoFindCode;
    }
    if (const auto* logOnly = std::get_if<AwaitLogOnly>(&pending)) {
        return logOnly->code;
    }
    const auto& read = std::get<device::Read>(pending);
    const ReadCodes& codes = CodesOf(read.quantity);
    if (read.count > 1) {
        return codes.all;
    }
    return codes.first + read.firstChannel - 1;
}

PendingRequest PendingRequestOf(std::int32_t code) {
    if (code == kAutoFindCode) {
        return AwaitAutoFind{};
    }
    for (const ReadCodes& row : kReadCodes) {
        if (row.all != kNoAllCode && code == row.all) {
            return device::ReadAll(row.quantity);
        }
        if (code >= row.first && code - row.first < device::Info(row.quantity).channels) {
            return *device::ReadOne(row.quantity, code - row.first + 1);
        }
    }
    return AwaitLogOnly{code};
}
