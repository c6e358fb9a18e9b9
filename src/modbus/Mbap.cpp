// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "modbus/Mbap.h"

#include "modbus/FrameCodec.h"

namespace {

std::uint16_t BigEndian(std::span<const std::uint8_t> bytes, std::size_t at) {
    return static_cast<std::uint16_t>(bytes[at] << 8 | bytes[at + 1]);
}

void PushBigEndian(ByteArray& out, std::uint16_t value) {
    out.push_back(static_cast<std::uint8_t>(value >> 8));
    out.push_back(static_cast<std::uint8_t>(value & 0xFF));
}

} // namespace

MbapCut CutMbap(std::span<const std::uint8_t> stream) {
    // The length field ends at byte 6; the rest of the header is counted by it.
    constexpr std::size_t kLengthEnd = 6;
    if (stream.size() < kLengthEnd) {
        return {};
    }
    const std::uint16_t protocol = BigEndian(stream, 2);
    const std::uint16_t length = BigEndian(stream, 4);
    // Unit id and a function code at the least.
    if (protocol != 0 || length < 2 || length > kMbapMaxLength) {
        return {MbapCut::Kind::Garbage, 0};
    }
    const std::size_t bytes = kLengthEnd + length;
    if (stream.size() < bytes) {
        return {};
    }
    return {MbapCut::Kind::Complete, bytes};
}

std::optional<ByteArray> RtuToMbap(std::span<const std::uint8_t> rtuFrame,
                                   std::uint16_t transaction) {
    constexpr std::size_t kCrcBytes = 2;
    if (rtuFrame.size() < 4) {
        return std::nullopt;
    }
    const std::size_t unitAndPdu = rtuFrame.size() - kCrcBytes;
    if (unitAndPdu > kMbapMaxLength) {
        return std::nullopt;
    }
    ByteArray adu;
    adu.reserve(kMbapHeaderBytes - 1 + unitAndPdu);
    PushBigEndian(adu, transaction);
    PushBigEndian(adu, 0);
    PushBigEndian(adu, static_cast<std::uint16_t>(unitAndPdu));
    adu.insert(adu.end(), rtuFrame.begin(), rtuFrame.begin() + static_cast<long>(unitAndPdu));
    return adu;
}

ByteArray MbapToRtu(std::span<const std::uint8_t> adu) {
    return AppendCrc(ByteArray(adu.begin() + kMbapHeaderBytes - 1, adu.end()));
}

std::uint16_t MbapTransaction(std::span<const std::uint8_t> adu) {
    return BigEndian(adu, 0);
}
