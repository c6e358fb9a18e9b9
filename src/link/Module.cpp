// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "link/Module.h"

#include "device/Reading.h"
#include "device/ValueChecks.h"
#include "link/Fault.h"

namespace links {

namespace {

using device::Quantity;

std::uint16_t firstRegister(Quantity quantity) {
    return device::Info(quantity).firstRegister;
}

// Callers check values first with this tool's messages; this is the last guard,
// so that a value outside what the module takes never goes out wrapped.
std::uint16_t registerValue(Quantity quantity, int value) {
    const auto raw = device::RegisterValue(quantity, value);
    if (!raw) {
        throw LinkError(Fault::Invalid, std::to_string(value) +
                                            " is outside what the module takes for " +
                                            std::string(device::Info(quantity).name));
    }
    return *raw;
}

} // namespace

int offsetMinTenths() {
    return device::Info(Quantity::Offset).min;
}
int offsetMaxTenths() {
    return device::Info(Quantity::Offset).max;
}

Reply<device::Reading> Module::readOne(Quantity quantity) {
    return link_.readRegisters(station_, firstRegister(quantity), 1)
        .then([quantity](const std::vector<std::uint16_t>& raw) {
            return device::DecodeRegister(quantity, 1, raw.front());
        });
}

Reply<std::vector<device::Reading>> Module::readAll(Quantity quantity) {
    return link_.readRegisters(station_, firstRegister(quantity), kChannels)
        .then([quantity](const std::vector<std::uint16_t>& raw) {
            return device::DecodeRegisters(quantity, 1, raw);
        });
}

Reply<Temperatures> Module::temperatures() {
    return readAll(Quantity::Temperature).then([](const std::vector<device::Reading>& readings) {
        Temperatures out;
        for (const device::Reading& reading : readings) {
            if (reading.status == device::Status::Value) {
                out.at(static_cast<std::size_t>(reading.channel - 1)) = reading.value;
            }
        }
        return out;
    });
}

Reply<Offsets> Module::offsets() {
    return readAll(Quantity::Offset).then([](const std::vector<device::Reading>& readings) {
        Offsets out{};
        for (const device::Reading& reading : readings) {
            out.at(static_cast<std::size_t>(reading.channel - 1)) = reading.value;
        }
        return out;
    });
}

namespace {
int valueOf(const device::Reading& reading) {
    return reading.value;
}
} // namespace

Reply<int> Module::stationAddress() {
    return readOne(Quantity::StationAddress).then(valueOf);
}

Reply<ModuleLine> Module::line() {
    // An index outside the module's list reads as nothing, through the look-ups.
    const auto baud = readOne(Quantity::BaudRate);
    if (!baud.answered()) {
        return baud.noReply();
    }
    const auto stopBits = readOne(Quantity::StopBits);
    if (!stopBits.answered()) {
        return stopBits.noReply();
    }
    const auto parity = readOne(Quantity::Parity);
    if (!parity.answered()) {
        return parity.noReply();
    }
    return ModuleLine{baudOfIndex(baud.value().value), stopBitsOfIndex(stopBits.value().value),
                      parityOfIndex(parity.value().value)};
}

Reply<int> Module::id() {
    return readOne(Quantity::RandomId).then(valueOf);
}

void Module::writeOffset(int channel, int tenths) {
    const std::uint16_t raw = registerValue(Quantity::Offset, tenths);
    link_
        .writeRegister(station_,
                       static_cast<std::uint16_t>(firstRegister(Quantity::Offset) + channel), raw)
        .value();
}

void Module::writeOffsets(const Offsets& tenths) {
    std::array<std::uint16_t, kChannels> raw{};
    for (std::size_t i = 0; i < raw.size(); ++i) {
        raw[i] = registerValue(Quantity::Offset, tenths[i]);
    }
    link_.writeRegisters(station_, firstRegister(Quantity::Offset), raw).value();
}

void Module::writeStationAddress(int address) {
    link_
        .writeRegister(station_, firstRegister(Quantity::StationAddress),
                       registerValue(Quantity::StationAddress, address))
        .value();
}

void Module::writeBaud(int baud) {
    link_
        .writeRegister(station_, firstRegister(Quantity::BaudRate),
                       registerValue(Quantity::BaudRate, indexOfBaud(baud).value_or(-1)))
        .value();
}

void Module::writeStopBits(int stopBits) {
    link_
        .writeRegister(station_, firstRegister(Quantity::StopBits),
                       registerValue(Quantity::StopBits,
                                     indexOfStopBits(std::to_string(stopBits)).value_or(-1)))
        .value();
}

void Module::writeParity(Parity parity) {
    link_
        .writeRegister(station_, firstRegister(Quantity::Parity),
                       registerValue(Quantity::Parity, indexOfParity(parity)))
        .value();
}

Reply<Written> Module::restart() {
    return link_.writeRegister(station_, device::kRestartRegister, device::kRestartCode);
}

} // namespace links
