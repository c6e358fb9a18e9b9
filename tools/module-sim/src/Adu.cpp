// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "modulesim/Adu.h"

namespace modulesim {

namespace {

std::uint16_t word(std::span<const std::uint8_t> bytes, std::size_t at) {
    return static_cast<std::uint16_t>(bytes[at] << 8 | bytes[at + 1]);
}

} // namespace

AduCut cutAdu(std::span<const std::uint8_t> stream) {
    if (stream.size() < 6) {
        return {};
    }
    const std::uint16_t protocol = word(stream, 2);
    const std::uint16_t length = word(stream, 4);
    // The length counts the unit id and the PDU: 2 at the least, 254 at the most.
    if (protocol != 0 || length < 2 || length > 254) {
        return {AduCut::Kind::Garbage, 0};
    }
    const std::size_t whole = 6 + static_cast<std::size_t>(length);
    if (stream.size() < whole) {
        return {};
    }
    return {AduCut::Kind::Complete, whole};
}

std::uint16_t aduTransaction(std::span<const std::uint8_t> adu) {
    return word(adu, 0);
}

Bytes aduToRtu(std::span<const std::uint8_t> adu) {
    Bytes frame(adu.begin() + kAduHeaderBytes - 1, adu.end());
    appendCrc(frame);
    return frame;
}

std::optional<Bytes> rtuToAdu(std::span<const std::uint8_t> frame, std::uint16_t transaction) {
    if (frame.size() < 4) {
        return std::nullopt;
    }
    const std::size_t length = frame.size() - 2; // unit id and PDU, without the CRC
    Bytes adu{
        static_cast<std::uint8_t>(transaction >> 8), static_cast<std::uint8_t>(transaction), 0, 0,
        static_cast<std::uint8_t>(length >> 8),      static_cast<std::uint8_t>(length)};
    adu.insert(adu.end(), frame.begin(), frame.end() - 2);
    return adu;
}

} // namespace modulesim
