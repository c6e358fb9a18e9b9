// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "device/Readings.h"

#include "modbus/FrameCodec.h"

#include <algorithm>

namespace device {

namespace {

constexpr std::size_t kByteCount = 2;
constexpr std::size_t kFirstDataByte = 3;
constexpr std::size_t kCrcBytes = 2;
constexpr std::size_t kExceptionFrameBytes = 5;
constexpr std::uint8_t kExceptionBit = 0x80;

// Whole registers that the reply carries: "01 03 04 00 01 00 02 00 03" + CRC
// says four data bytes, so two registers, though more bytes follow.
std::size_t RegistersCarried(const ByteArray& reply) {
    if (reply.size() < kFirstDataByte + kCrcBytes) {
        return 0;
    }
    const std::size_t dataEnd =
        std::min(reply.size() - kCrcBytes, kFirstDataByte + reply[kByteCount]);
    return (dataEnd - kFirstDataByte) / 2;
}

// The frame test and the exception mark, without readings.
ReplyDecode Frame(const ByteArray& reply) {
    ReplyDecode result;
    result.framed = CheckCRC(reply, static_cast<int>(reply.size()));
    if (result.framed && reply.size() >= kExceptionFrameBytes && (reply[1] & kExceptionBit) != 0) {
        result.exception = reply[kByteCount];
    }
    return result;
}

} // namespace

ReplyDecode DecodeReply(const Read& read, const ByteArray& reply) {
    ReplyDecode result = Frame(reply);
    if (!result.framed || result.exception) {
        return result;
    }
    const std::size_t registers =
        std::min(RegistersCarried(reply), static_cast<std::size_t>(read.count));
    std::vector<std::uint16_t> values;
    for (std::size_t i = 0; i < registers; ++i) {
        const std::size_t high = kFirstDataByte + 2 * i;
        values.push_back(static_cast<std::uint16_t>(reply[high] << 8 | reply[high + 1]));
    }
    result.readings = DecodeRegisters(read.quantity, read.firstChannel, values);
    return result;
}

ReplyDecode DecodeFrame(const ByteArray& reply) {
    return Frame(reply);
}

} // namespace device
