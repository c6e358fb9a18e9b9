#include "cli/Module.h"

#include "device/Quantities.h"

namespace cli {

namespace {

using device::Quantity;

std::uint16_t firstRegister(Quantity quantity) {
    return device::Info(quantity).firstRegister;
}

int signedValue(std::uint16_t raw) {
    return static_cast<std::int16_t>(raw);
}

std::uint16_t rawValue(int value) {
    return static_cast<std::uint16_t>(value & 0xFFFF);
}

} // namespace

int offsetMinTenths() {
    return device::Info(Quantity::Offset).min;
}
int offsetMaxTenths() {
    return device::Info(Quantity::Offset).max;
}

std::uint16_t Module::readOne(Quantity quantity) {
    return link_.readRegisters(station_, firstRegister(quantity), 1).front();
}

Temperatures Module::temperatures() {
    const auto raw = link_.readRegisters(station_, firstRegister(Quantity::Temperature), kChannels);
    Temperatures out;
    for (std::size_t i = 0; i < out.size(); ++i) {
        const int value = signedValue(raw[i]);
        if (value != device::kTemperatureError) {
            out[i] = value;
        }
    }
    return out;
}

Offsets Module::offsets() {
    const auto raw = link_.readRegisters(station_, firstRegister(Quantity::Offset), kChannels);
    Offsets out{};
    for (std::size_t i = 0; i < out.size(); ++i) {
        out[i] = signedValue(raw[i]);
    }
    return out;
}

int Module::stationAddress() {
    return readOne(Quantity::StationAddress);
}

ModuleLine Module::line() {
    // A list index travels in the register's low byte.
    const auto index = [this](Quantity quantity) { return readOne(quantity) & 0xFF; };
    ModuleLine out;
    out.baud = baudOfIndex(index(Quantity::BaudRate));
    out.stopBits = stopBitsOfIndex(index(Quantity::StopBits));
    out.parity = parityOfIndex(index(Quantity::Parity));
    return out;
}

int Module::id() {
    return readOne(Quantity::RandomId);
}

void Module::writeOffset(int channel, int tenths) {
    link_.writeRegister(station_,
                        static_cast<std::uint16_t>(firstRegister(Quantity::Offset) + channel),
                        rawValue(tenths));
}

void Module::writeOffsets(const Offsets& tenths) {
    std::array<std::uint16_t, kChannels> raw{};
    for (std::size_t i = 0; i < raw.size(); ++i) {
        raw[i] = rawValue(tenths[i]);
    }
    link_.writeRegisters(station_, firstRegister(Quantity::Offset), raw);
}

void Module::writeStationAddress(int address) {
    link_.writeRegister(station_, firstRegister(Quantity::StationAddress), rawValue(address));
}

void Module::writeBaud(int baud) {
    link_.writeRegister(station_, firstRegister(Quantity::BaudRate),
                        rawValue(indexOfBaud(baud).value()));
}

void Module::writeStopBits(int stopBits) {
    link_.writeRegister(station_, firstRegister(Quantity::StopBits),
                        rawValue(indexOfStopBits(std::to_string(stopBits)).value()));
}

void Module::writeParity(Parity parity) {
    link_.writeRegister(station_, firstRegister(Quantity::Parity), rawValue(indexOfParity(parity)));
}

void Module::restart() {
    link_.writeRegister(station_, device::kRestartRegister, device::kRestartCode);
}

} // namespace cli
