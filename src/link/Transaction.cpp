// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "link/Transaction.h"

#include "device/Requests.h"

#include <modbus/modbus.h>

namespace links {

namespace {

constexpr std::uint8_t kExceptionFlag = 0x80;
constexpr std::size_t kCrcBytes = 2;

void pushWord(ByteArray& out, std::uint16_t value) {
    out.push_back(static_cast<std::uint8_t>(value >> 8));
    out.push_back(static_cast<std::uint8_t>(value & 0xFF));
}

std::uint16_t wordAt(std::span<const std::uint8_t> bytes, std::size_t at) {
    return static_cast<std::uint16_t>(bytes[at] << 8 | bytes[at + 1]);
}

ByteArray header(int station, std::uint8_t function) {
    return {static_cast<std::uint8_t>(station), function};
}

} // namespace

ByteArray readRequest(int station, std::uint16_t first, int count) {
    ByteArray out = header(station, device::kReadRegisters);
    pushWord(out, first);
    pushWord(out, static_cast<std::uint16_t>(count));
    return out;
}

ByteArray writeRegisterRequest(int station, std::uint16_t address, std::uint16_t value) {
    ByteArray out = header(station, device::kWriteRegister);
    pushWord(out, address);
    pushWord(out, value);
    return out;
}

ByteArray writeRegistersRequest(int station, std::uint16_t first,
                                std::span<const std::uint16_t> values) {
    ByteArray out = header(station, device::kWriteRegisters);
    pushWord(out, first);
    pushWord(out, static_cast<std::uint16_t>(values.size()));
    out.push_back(static_cast<std::uint8_t>(2 * values.size()));
    for (const std::uint16_t value : values) {
        pushWord(out, value);
    }
    return out;
}

std::size_t rtuReplyLength(std::span<const std::uint8_t> head) {
    if (head.size() < 2) {
        return 0;
    }
    switch (head[1]) {
    case device::kReadRegisters:
        return head.size() < 3 ? 0 : 3 + std::size_t{head[2]} + kCrcBytes;
    case device::kWriteRegister:
    case device::kWriteRegisters:
        return 6 + kCrcBytes;
    default:
        return 3 + kCrcBytes;
    }
}

ReplyCheck checkReply(std::span<const std::uint8_t> request, std::span<const std::uint8_t> reply) {
    const auto fault = [](int error) { return ReplyCheck{{}, 0, error}; };
    const std::uint8_t station = request[0];
    const std::uint8_t function = request[1];
    if (reply.size() < 2 || (station != device::kBroadcastStation && reply[0] != station)) {
        return fault(EMBBADSLAVE);
    }
    if ((reply[1] & kExceptionFlag) != 0) {
        if (reply.size() != 3 || reply[1] != (function | kExceptionFlag)) {
            return fault(EMBBADEXC);
        }
        return {{}, reply[2], 0};
    }
    if (reply[1] != function) {
        return fault(EMBBADDATA);
    }
    if (function == device::kReadRegisters) {
        const std::size_t count = wordAt(request, 4);
        if (reply.size() != 3 + 2 * count || reply[2] != 2 * count) {
            return fault(EMBBADDATA);
        }
        std::vector<std::uint16_t> values(count);
        for (std::size_t i = 0; i < count; ++i) {
            values[i] = wordAt(reply, 3 + 2 * i);
        }
        return {values, 0, 0};
    }
    // A write's reply: libmodbus holds it to its length, and a multiple write to
    // the number of registers written.
    if (reply.size() != 6 ||
        (function == device::kWriteRegisters && wordAt(reply, 4) != wordAt(request, 4))) {
        return fault(EMBBADDATA);
    }
    return {};
}

} // namespace links
