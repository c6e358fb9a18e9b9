// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "device/Requests.h"

#include "modbus/FrameCodec.h"

namespace device {

namespace {

void AppendWord(ByteArray& frame, std::uint16_t word) {
    frame.push_back(static_cast<std::uint8_t>(word >> 8));
    frame.push_back(static_cast<std::uint8_t>(word & 0xFF));
}

ByteArray ReadRegistersRequest(std::uint8_t station, std::uint16_t first, std::uint16_t count) {
    ByteArray frame = {station, kReadRegisters};
    AppendWord(frame, first);
    AppendWord(frame, count);
    return frame;
}

bool HasChannel(const QuantityInfo& info, int channel) {
    return channel >= 1 && channel <= info.channels;
}

} // namespace

std::optional<Read> ReadOne(Quantity quantity, int channel) {
    if (!HasChannel(Info(quantity), channel)) {
        return std::nullopt;
    }
    return Read{quantity, channel, 1};
}

Read ReadAll(Quantity quantity) {
    return Read{quantity, 1, Info(quantity).channels};
}

std::uint16_t RegisterOf(Quantity quantity, int channel) {
    return static_cast<std::uint16_t>(Info(quantity).firstRegister + channel - 1);
}

ByteArray ReadFrame(std::uint8_t station, const Read& read) {
    return AppendCrc(ReadRegistersRequest(station, RegisterOf(read.quantity, read.firstChannel),
                                          static_cast<std::uint16_t>(read.count)));
}

std::optional<ByteArray> WriteFrame(std::uint8_t station, Quantity quantity, int channel,
                                    std::uint16_t value) {
    const QuantityInfo& info = Info(quantity);
    if (!info.writable || !HasChannel(info, channel)) {
        return std::nullopt;
    }
    ByteArray frame = {station, kWriteRegister};
    AppendWord(frame, RegisterOf(quantity, channel));
    AppendWord(frame, value);
    return AppendCrc(std::move(frame));
}

std::optional<ByteArray> WriteAllFrame(std::uint8_t station, Quantity quantity,
                                       std::span<const std::uint16_t> values) {
    const QuantityInfo& info = Info(quantity);
    if (!info.writable || info.channels < 2 ||
        values.size() != static_cast<std::size_t>(info.channels)) {
        return std::nullopt;
    }
    ByteArray frame = {station, kWriteRegisters};
    AppendWord(frame, info.firstRegister);
    AppendWord(frame, static_cast<std::uint16_t>(values.size()));
    frame.push_back(static_cast<std::uint8_t>(2 * values.size()));
    for (const std::uint16_t value : values) {
        AppendWord(frame, value);
    }
    return AppendCrc(std::move(frame));
}

ByteArray RestartFrame(std::uint8_t station) {
    ByteArray frame = {station, kWriteRegister};
    AppendWord(frame, kRestartRegister);
    AppendWord(frame, kRestartCode);
    return AppendCrc(std::move(frame));
}

ByteArray ProbeRequest() {
    return ReadRegistersRequest(kBroadcastStation, kProbeFirstRegister,
                                static_cast<std::uint16_t>(kProbeRegisters));
}

ByteArray ProbeFrame() {
    return AppendCrc(ProbeRequest());
}

} // namespace device
