// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "modulesim/ModuleModel.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace modulesim {

namespace {

constexpr std::size_t kMaxReadCount = 125;
constexpr std::size_t kMaxWriteCount = 123;

std::uint16_t word(std::span<const std::uint8_t> bytes, std::size_t at) {
    return static_cast<std::uint16_t>((bytes[at] << 8) | bytes[at + 1]);
}

void appendWord(Bytes& frame, std::uint16_t value) {
    frame.push_back(static_cast<std::uint8_t>(value >> 8));
    frame.push_back(static_cast<std::uint8_t>(value & 0xFF));
}

Bytes exceptionReply(std::uint8_t station, std::uint8_t function, ExceptionCode code) {
    Bytes reply{station, static_cast<std::uint8_t>(function | 0x80),
                static_cast<std::uint8_t>(code)};
    appendCrc(reply);
    return reply;
}

std::size_t channelIndex(int channel) {
    if (channel < 0 || channel >= kChannelCount) {
        throw std::out_of_range("channel index out of range");
    }
    return static_cast<std::size_t>(channel);
}

bool isOffsetRegister(std::uint16_t address) {
    return address >= reg::kOffset1 && address < reg::kOffset1 + kChannelCount;
}

bool isTemperatureRegister(std::uint16_t address) {
    return address >= reg::kTemperature1 && address < reg::kTemperature1 + kChannelCount;
}

} // namespace

ModuleModel::ModuleModel(const ModuleConfig& config)
    : active_(config.line), configured_(config.line), temperatures_(config.temperatures),
      offsets_(config.offsets), randomId_(config.randomId), noiseTenths_(config.noiseTenths),
      driftTenthsPerMinute_(config.driftTenthsPerMinute), ramp_(config.ramp),
      ignoresWrites_(config.ignoresWrites), noise_(config.randomId + 1U) {}

std::optional<Bytes> ModuleModel::handleRequest(std::span<const std::uint8_t> frame) {
    // Address, function and CRC are the least a request can carry.
    if (frame.size() < 4 || !hasValidCrc(frame)) {
        return std::nullopt;
    }
    const std::uint8_t station = frame[0];
    if (station != 0 && station != active_.address) {
        return std::nullopt;
    }
    const auto pdu = frame.subspan(1, frame.size() - 3);
    Bytes reply;
    switch (pdu[0]) {
    case fn::kReadHolding:
        reply = read(station, pdu);
        break;
    case fn::kWriteSingle:
        reply = writeSingle(station, pdu);
        break;
    case fn::kWriteMultiple:
        reply = writeMultiple(station, pdu);
        break;
    default:
        reply = exceptionReply(station, pdu[0], ExceptionCode::IllegalFunction);
        break;
    }
    // The reply to a restart still leaves on the old settings; the new ones apply after it.
    if (restartRequested_) {
        restartRequested_ = false;
        active_ = configured_;
        ++restartCount_;
    }
    return reply;
}

std::optional<std::uint16_t> ModuleModel::readRegister(std::uint16_t address) const {
    if (isTemperatureRegister(address)) {
        return static_cast<std::uint16_t>(reportedTemperature(address - reg::kTemperature1));
    }
    if (isOffsetRegister(address)) {
        return static_cast<std::uint16_t>(offset(address - reg::kOffset1));
    }
    switch (address) {
    case reg::kReserved0:
    case reg::kReserved2:
    case reg::kReserved4:
    case reg::kRestart:
        return 0;
    case reg::kStationAddress:
        return configured_.address;
    case reg::kBaudIndex:
        return static_cast<std::uint16_t>(configured_.baudIndex);
    case reg::kStopBitIndex:
        return static_cast<std::uint16_t>(configured_.stopBitIndex);
    case reg::kParityIndex:
        return static_cast<std::uint16_t>(configured_.parityIndex);
    case reg::kRandomId:
        return randomId_;
    default:
        return std::nullopt;
    }
}

std::optional<std::int16_t> ModuleModel::baseTemperature(int channel) const {
    return temperatures_[channelIndex(channel)];
}

std::int16_t ModuleModel::reportedTemperature(int channel) const {
    const auto base = temperatures_[channelIndex(channel)];
    if (!base) {
        return kChannelError;
    }
    const double minutes = std::chrono::duration<double, std::ratio<60>>(elapsed_).count();
    int sum = *base + offsets_[channelIndex(channel)] +
              static_cast<int>(std::lround(driftTenthsPerMinute_ * minutes)) +
              rampTenths(ramp_, channel, elapsed_);
    if (noiseTenths_ > 0) {
        sum += std::uniform_int_distribution<int>(-noiseTenths_, noiseTenths_)(noise_);
    }
    return static_cast<std::int16_t>(std::clamp(sum, -32768, 32767));
}

std::int16_t ModuleModel::offset(int channel) const {
    return offsets_[channelIndex(channel)];
}

void ModuleModel::setBaseTemperature(int channel, std::optional<std::int16_t> tenths) {
    temperatures_[channelIndex(channel)] = tenths;
}

std::optional<ExceptionCode> ModuleModel::checkWrite(std::uint16_t address,
                                                     std::uint16_t value) const {
    auto inRange = [](bool ok) {
        return ok ? std::nullopt : std::optional(ExceptionCode::IllegalDataValue);
    };
    if (isOffsetRegister(address)) {
        const auto signedValue = static_cast<std::int16_t>(value);
        return inRange(signedValue >= kMinOffset && signedValue <= kMaxOffset);
    }
    switch (address) {
    case reg::kStationAddress:
        return inRange(value >= kMinStationAddress && value <= kMaxStationAddress);
    case reg::kBaudIndex:
        return inRange(value < kBaudRates.size());
    case reg::kStopBitIndex:
        return inRange(value < kStopBitChoices);
    case reg::kParityIndex:
        return inRange(value < kParityChoices);
    case reg::kRestart:
        return inRange(value == kRestartCode);
    default:
        // Read-only registers (temperatures, ID, reserved) and absent ones alike.
        return ExceptionCode::IllegalDataAddress;
    }
}

void ModuleModel::applyWrite(std::uint16_t address, std::uint16_t value) {
    if (ignoresWrites_ && address != reg::kRestart) {
        return;
    }
    if (isOffsetRegister(address)) {
        offsets_[address - reg::kOffset1] = static_cast<std::int16_t>(value);
        return;
    }
    switch (address) {
    case reg::kStationAddress:
        configured_.address = static_cast<std::uint8_t>(value);
        break;
    case reg::kBaudIndex:
        configured_.baudIndex = value;
        break;
    case reg::kStopBitIndex:
        configured_.stopBitIndex = value;
        break;
    case reg::kParityIndex:
        configured_.parityIndex = value;
        break;
    case reg::kRestart:
        restartRequested_ = true;
        break;
    default:
        break;
    }
}

Bytes ModuleModel::read(std::uint8_t station, std::span<const std::uint8_t> pdu) const {
    const std::uint8_t function = pdu[0];
    if (pdu.size() != 5) {
        return exceptionReply(station, function, ExceptionCode::IllegalDataValue);
    }
    const std::uint16_t start = word(pdu, 1);
    const std::uint16_t count = word(pdu, 3);
    if (count < 1 || count > kMaxReadCount) {
        return exceptionReply(station, function, ExceptionCode::IllegalDataValue);
    }
    Bytes reply{station, function, static_cast<std::uint8_t>(count * 2)};
    for (std::uint32_t address = start; address < std::uint32_t{start} + count; ++address) {
        const auto value =
            address <= 0xFFFF ? readRegister(static_cast<std::uint16_t>(address)) : std::nullopt;
        if (!value) {
            return exceptionReply(station, function, ExceptionCode::IllegalDataAddress);
        }
        appendWord(reply, *value);
    }
    appendCrc(reply);
    return reply;
}

Bytes ModuleModel::writeSingle(std::uint8_t station, std::span<const std::uint8_t> pdu) {
    const std::uint8_t function = pdu[0];
    if (pdu.size() != 5) {
        return exceptionReply(station, function, ExceptionCode::IllegalDataValue);
    }
    const std::uint16_t address = word(pdu, 1);
    const std::uint16_t value = word(pdu, 3);
    if (const auto error = checkWrite(address, value)) {
        return exceptionReply(station, function, *error);
    }
    applyWrite(address, value);
    Bytes reply(1 + pdu.size());
    reply[0] = station;
    std::copy(pdu.begin(), pdu.end(), reply.begin() + 1);
    appendCrc(reply);
    return reply;
}

Bytes ModuleModel::writeMultiple(std::uint8_t station, std::span<const std::uint8_t> pdu) {
    const std::uint8_t function = pdu[0];
    if (pdu.size() < 6) {
        return exceptionReply(station, function, ExceptionCode::IllegalDataValue);
    }
    const std::uint16_t start = word(pdu, 1);
    const std::uint16_t count = word(pdu, 3);
    const std::size_t byteCount = pdu[5];
    if (count < 1 || count > kMaxWriteCount || byteCount != count * 2U ||
        pdu.size() != 6 + byteCount) {
        return exceptionReply(station, function, ExceptionCode::IllegalDataValue);
    }
    if (std::uint32_t{start} + count > 0x10000) {
        return exceptionReply(station, function, ExceptionCode::IllegalDataAddress);
    }
    // All or nothing: a refused value must not leave the registers before it written.
    for (std::uint16_t i = 0; i < count; ++i) {
        if (const auto error = checkWrite(start + i, word(pdu, 6 + 2 * i))) {
            return exceptionReply(station, function, *error);
        }
    }
    for (std::uint16_t i = 0; i < count; ++i) {
        applyWrite(start + i, word(pdu, 6 + 2 * i));
    }
    // A write's reply echoes function, first register and count.
    Bytes reply(6);
    reply[0] = station;
    std::copy(pdu.begin(), pdu.begin() + 5, reply.begin() + 1);
    appendCrc(reply);
    return reply;
}

} // namespace modulesim
