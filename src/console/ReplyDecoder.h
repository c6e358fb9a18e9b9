// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "device/Quantities.h"
#include "device/Requests.h"
#include "modbus/ByteArray.h"

#include <QLocale>
#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

// Reply bytes to field updates, by the pending request alone. Pure: the
// main window applies the result, and a fuzzer can drive it with any bytes.
namespace ReplyDecoder {

// The main window's fields that a reply fills.
enum class Field : std::uint8_t {
    CH1,
    CH2,
    CH3,
    CH4,
    just1,
    just2,
    just3,
    just4,
    random_ID,
    fhGPRSaddr,
    bt,
    usart_stop,
    usart_PS,
};

// A text for a text box, or an entry index for a list (bt, usart_stop, usart_PS).
struct FieldUpdate {
    Field field;
    QString text;
    int index = -1;

    bool operator==(const FieldUpdate&) const = default;
};

// Which channel of which quantity each field shows; fields are found by this
// key, never by their place in the enum.
struct FieldKey {
    Field field;
    device::Quantity quantity;
    int channel;
};

using Q = device::Quantity;
// clang-format off
inline constexpr FieldKey kFieldKeys[] = {
    {Field::CH1, Q::Temperature, 1},        {Field::CH2, Q::Temperature, 2},
    {Field::CH3, Q::Temperature, 3},        {Field::CH4, Q::Temperature, 4},
    {Field::just1, Q::Offset, 1},           {Field::just2, Q::Offset, 2},
    {Field::just3, Q::Offset, 3},           {Field::just4, Q::Offset, 4},
    {Field::random_ID, Q::RandomId, 1},     {Field::fhGPRSaddr, Q::StationAddress, 1},
    {Field::bt, Q::BaudRate, 1},            {Field::usart_stop, Q::StopBits, 1},
    {Field::usart_PS, Q::Parity, 1},
};
// clang-format on

std::optional<Field> FieldOf(device::Quantity quantity, int channel);

struct Result {
    // The CRC is right: the reply is logged, whether or not a field was filled.
    bool framed = false;
    std::vector<FieldUpdate> updates;
    // The last signed value decoded, carried to the next reply.
    float replyValue = 0.0F;
    // The module refused the request with this exception code.
    std::optional<std::uint8_t> exception;
};

// a high, B low: a 16-bit two's complement value. FF F1 -> -15, 00 FD -> 253.
float ByteToInteger(std::uint8_t a, std::uint8_t B);

// Only bytes that the reply carries as data are decoded: past the byte count
// (byte 2), or inside the CRC, a step and its field are skipped; an exception
// reply (function code with bit 7 set) fills nothing. Station address and
// function are taken on trust. Without a read the reply is only tested.
Result Decode(const std::optional<device::Read>& read, const ByteArray& reply, float replyValue,
              const QLocale& locale);
// The same by the window's pending code (PendingCmd).
Result Decode(std::int32_t pendingCmd, const ByteArray& reply, float replyValue,
              const QLocale& locale);

} // namespace ReplyDecoder
