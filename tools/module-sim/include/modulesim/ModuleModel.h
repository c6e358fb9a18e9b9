// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "modulesim/Frame.h"
#include "modulesim/Ramp.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <random>
#include <span>

namespace modulesim {

// Written to register 0x0025 to restart the module; the console holds the same value.
inline constexpr std::uint16_t kRestartCode = 0x5AA5;

// Reported by a temperature register whose channel is in error.
inline constexpr std::int16_t kChannelError = -2048;

inline constexpr int kChannelCount = 4;
static_assert(std::tuple_size_v<decltype(Ramp::tenthsPerMinute)> == kChannelCount);

// Indexed by the baud-rate register's value.
inline constexpr std::array<int, 12> kBaudRates{300,   600,   1200,  2400,  4800,  9600,
                                                19200, 38400, 43000, 56000, 57600, 115200};
inline constexpr int kStopBitChoices = 3; // 0 "1.0", 1 "1.5", 2 "2.0"
inline constexpr int kParityChoices = 3;  // 0 none, 1 odd, 2 even
inline constexpr int kNoParity = 0;
inline constexpr int kOddParity = 1;
inline constexpr int kEvenParity = 2;

// Station addresses a module accepts; 0 is the broadcast address. Kept here rather
// than taken from the console's device table: the virtual module is the oracle that
// table is tested against, so it states the module's facts on its own.
inline constexpr int kMinStationAddress = 1;
inline constexpr int kMaxStationAddress = 247;

inline constexpr std::int16_t kMinOffset = -128;
inline constexpr std::int16_t kMaxOffset = 127;

namespace reg {
// 0x0000, 0x0002 and 0x0004 are reserved: they read 0 and refuse writes, so that the
// console's probe (five registers from 0x0000) reads a contiguous block.
inline constexpr std::uint16_t kReserved0 = 0x0000;
inline constexpr std::uint16_t kStationAddress = 0x0001;
inline constexpr std::uint16_t kReserved2 = 0x0002;
inline constexpr std::uint16_t kBaudIndex = 0x0003;
inline constexpr std::uint16_t kReserved4 = 0x0004;
inline constexpr std::uint16_t kStopBitIndex = 0x0008;
inline constexpr std::uint16_t kParityIndex = 0x0009;
inline constexpr std::uint16_t kRandomId = 0x0021;
inline constexpr std::uint16_t kRestart = 0x0025;      // reads 0
inline constexpr std::uint16_t kTemperature1 = 0x0028; // channels 1..4 at 0x0028..0x002B
inline constexpr std::uint16_t kOffset1 = 0x01F4;      // channels 1..4 at 0x01F4..0x01F7
} // namespace reg

namespace fn {
inline constexpr std::uint8_t kReadHolding = 0x03;
inline constexpr std::uint8_t kWriteSingle = 0x06;
inline constexpr std::uint8_t kWriteMultiple = 0x10;
} // namespace fn

enum class ExceptionCode : std::uint8_t {
    IllegalFunction = 1,
    IllegalDataAddress = 2, // register not held, or held but read-only
    IllegalDataValue = 3,   // value out of range, bad count or malformed request
};

// The settings that decide which requests the module hears and answers.
struct LineSettings {
    std::uint8_t address = 1;
    int baudIndex = 5; // 9600
    int stopBitIndex = 0;
    int parityIndex = 0;

    int baudRate() const { return kBaudRates.at(static_cast<std::size_t>(baudIndex)); }
    bool operator==(const LineSettings&) const = default;
};

struct ModuleConfig {
    LineSettings line;
    // Tenths of a degree before the offset; no value marks a channel in error.
    std::array<std::optional<std::int16_t>, kChannelCount> temperatures{253, -15, 0, 1000};
    std::array<std::int16_t, kChannelCount> offsets{0, 0, 0, 0};
    std::uint16_t randomId = 4660;
    // Each reading of a channel moves by up to this many tenths either way, at random.
    std::int16_t noiseTenths = 0;
    // Tenths a minute that every channel's reading moves by as time passes.
    double driftTenthsPerMinute = 0;
    // A sawtooth per channel on top, from the same moment as the drift.
    Ramp ramp;
    // Acknowledges every write but keeps its registers (the restart still restarts).
    bool ignoresWrites = false;
    // Off the line until its station address has been free this long: plugged in after
    // the module before it at that address has left it. Nothing: on the line from start.
    std::optional<std::chrono::milliseconds> plugIn;
};

// The transmitter's registers and its answer to each request, with no clock and no
// I/O, so that every protocol rule can be tested without a pseudo-terminal.
//
// Writes to the station address, baud rate, stop bits and parity change the registers
// at once (a read returns the new value) but the module keeps answering on its active
// settings until a restart request, which it answers first.
class ModuleModel {
public:
    explicit ModuleModel(const ModuleConfig& config = {});

    // The reply to a request frame (CRC included), or nothing when the frame's CRC is
    // wrong, it is too short, or it is addressed to another station. A reply carries
    // the request's address, so a broadcast (address 0) is answered from address 0.
    std::optional<Bytes> handleRequest(std::span<const std::uint8_t> frame);

    // A register's value as function 0x03 reads it, or nothing if it is not held.
    std::optional<std::uint16_t> readRegister(std::uint16_t address) const;

    // The settings the module answers on now.
    const LineSettings& activeLine() const { return active_; }
    // The settings as written, in force after the next restart.
    const LineSettings& configuredLine() const { return configured_; }

    std::optional<std::int16_t> baseTemperature(int channel) const;
    // Base plus offset, drift, ramp and noise, or kChannelError for a channel in error.
    std::int16_t reportedTemperature(int channel) const;
    std::int16_t offset(int channel) const;
    std::uint16_t randomId() const { return randomId_; }
    int restartCount() const { return restartCount_; }

    // No value puts the channel in error.
    void setBaseTemperature(int channel, std::optional<std::int16_t> tenths);

    // The time since the line came up, which drift follows.
    void setElapsed(std::chrono::microseconds elapsed) { elapsed_ = elapsed; }

private:
    std::optional<ExceptionCode> checkWrite(std::uint16_t address, std::uint16_t value) const;
    void applyWrite(std::uint16_t address, std::uint16_t value);
    Bytes read(std::uint8_t station, std::span<const std::uint8_t> pdu) const;
    Bytes writeSingle(std::uint8_t station, std::span<const std::uint8_t> pdu);
    Bytes writeMultiple(std::uint8_t station, std::span<const std::uint8_t> pdu);

    LineSettings active_;
    LineSettings configured_;
    std::array<std::optional<std::int16_t>, kChannelCount> temperatures_;
    std::array<std::int16_t, kChannelCount> offsets_;
    std::uint16_t randomId_;
    std::int16_t noiseTenths_;
    double driftTenthsPerMinute_;
    Ramp ramp_;
    bool ignoresWrites_;
    std::chrono::microseconds elapsed_{0};
    // Seeded by the ID, so that a run's noise repeats.
    mutable std::minstd_rand noise_;
    bool restartRequested_ = false;
    int restartCount_ = 0;
};

} // namespace modulesim
