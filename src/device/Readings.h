#pragma once

#include "device/Quantities.h"
#include "device/Requests.h"
#include "platform/ByteArray.h"

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

// Register values and reply frames into typed readings.
namespace device {

enum class Status : std::uint8_t {
    Value,
    // A temperature register holding -2048: the channel is in error, no value.
    ErrorMark,
    // A list index that the quantity's list does not have (12 for the baud rate).
    NotInList,
};

struct Reading {
    Quantity quantity;
    int channel;
    // The register as the module sent it.
    std::uint16_t raw;
    // Signed tenths for the tenths kinds (F8 01 is -2047), the number for
    // unsigned ones (FF FF is 65535), the index for lists (the low byte alone).
    std::int32_t value;
    Status status;

    // The value in degrees Celsius, for the tenths kinds: 253 is 25.3.
    double degrees() const { return value / 10.0; }

    bool operator==(const Reading&) const = default;
};

Reading DecodeRegister(Quantity quantity, int channel, std::uint16_t raw);

// One reading per value, channels counted up from firstChannel: what a Modbus
// library hands over after a read. Values beyond the quantity's last channel are
// left out.
std::vector<Reading> DecodeRegisters(Quantity quantity, int firstChannel,
                                     std::span<const std::uint16_t> values);

struct ReplyDecode {
    // The CRC holds over the whole reply (at least three bytes): the console logs it.
    bool framed = false;
    // The module refused the request: function code with bit 7 set, then the
    // exception code (01 83 02 + CRC: 2, illegal data address). No readings then.
    std::optional<std::uint8_t> exception;
    // Only registers that the reply carries as data: up to its byte count (byte
    // 2) and never into the CRC. A short reply gives fewer readings than asked.
    std::vector<Reading> readings;
};

// A reply to read taken on trust as to station, function and byte count, as the
// console does: 01 03 02 00 FD 79 C5 to a read of temperature 1 is 25.3.
ReplyDecode DecodeReply(const Read& read, const ByteArray& reply);

// By the console's pending-request code: a code that is no read (a write's 0,
// auto-find's -1) gives no readings, but a sound reply is still framed.
ReplyDecode DecodeReply(std::int32_t pendingCode, const ByteArray& reply);

} // namespace device
