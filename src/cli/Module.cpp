#include "cli/Module.h"

#include "cli/Exit.h"
#include "device/Reading.h"
#include "device/ValueChecks.h"

namespace cli {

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
        throw Failure(Exit::Usage, std::to_string(value) +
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

device::Reading Module::readOne(Quantity quantity) {
    return device::DecodeRegister(
        quantity, 1, link_.readRegisters(station_, firstRegister(quantity), 1).front());
}

std::vector<device::Reading> Module::readAll(Quantity quantity) {
    return device::DecodeRegisters(
        quantity, 1, link_.readRegisters(station_, firstRegister(quantity), kChannels));
}

Temperatures Module::temperatures() {
    Temperatures out;
    for (const device::Reading& reading : readAll(Quantity::Temperature)) {
        if (reading.status == device::Status::Value) {
            out.at(static_cast<std::size_t>(reading.channel - 1)) = reading.value;
        }
    }
    return out;
}

Offsets Module::offsets() {
    Offsets out{};
    for (const device::Reading& reading : readAll(Quantity::Offset)) {
        out.at(static_cast<std::size_t>(reading.channel - 1)) = reading.value;
    }
    return out;
}

int Module::stationAddress() {
    return readOne(Quantity::StationAddress).value;
}

ModuleLine Module::line() {
    // An index outside the module's list reads as nothing, through the look-ups.
    const auto index = [this](Quantity quantity) { return readOne(quantity).value; };
    ModuleLine out;
    out.baud = baudOfIndex(index(Quantity::BaudRate));
    out.stopBits = stopBitsOfIndex(index(Quantity::StopBits));
    out.parity = parityOfIndex(index(Quantity::Parity));
    return out;
}

int Module::id() {
    return readOne(Quantity::RandomId).value;
}

void Module::writeOffset(int channel, int tenths) {
    const std::uint16_t raw = registerValue(Quantity::Offset, tenths);
    link_.writeRegister(station_,
                        static_cast<std::uint16_t>(firstRegister(Quantity::Offset) + channel), raw);
}

void Module::writeOffsets(const Offsets& tenths) {
    std::array<std::uint16_t, kChannels> raw{};
    for (std::size_t i = 0; i < raw.size(); ++i) {
        raw[i] = registerValue(Quantity::Offset, tenths[i]);
    }
    link_.writeRegisters(station_, firstRegister(Quantity::Offset), raw);
}

void Module::writeStationAddress(int address) {
    link_.writeRegister(station_, firstRegister(Quantity::StationAddress),
                        registerValue(Quantity::StationAddress, address));
}

void Module::writeBaud(int baud) {
    link_.writeRegister(station_, firstRegister(Quantity::BaudRate),
                        registerValue(Quantity::BaudRate, indexOfBaud(baud).value_or(-1)));
}

void Module::writeStopBits(int stopBits) {
    link_.writeRegister(
        station_, firstRegister(Quantity::StopBits),
        registerValue(Quantity::StopBits, indexOfStopBits(std::to_string(stopBits)).value_or(-1)));
}

void Module::writeParity(Parity parity) {
    link_.writeRegister(station_, firstRegister(Quantity::Parity),
                        registerValue(Quantity::Parity, indexOfParity(parity)));
}

void Module::restart() {
    link_.writeRegister(station_, device::kRestartRegister, device::kRestartCode);
}

} // namespace cli
