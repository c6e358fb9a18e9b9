// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

// What the reply decoder must never do, whatever the bytes: checked by the
// reply fuzzer and by the decoder sweeps. Header-only so that the fuzz target
// can include it without a library of its own.
#include "console/ReplyDecoder.h"
#include "modbus/ByteArray.h"

#include <QLocale>
#include <QString>

#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ReplyInvariants {

using ReplyDecoder::Field;

// Every pending code the console sets, and the fields each fills in order
// (register k of the reply feeds the k-th field).
struct PendingFields {
    std::int32_t code;
    std::vector<Field> fields;
};

inline const std::vector<PendingFields>& AllPendingCodes() {
    static const std::vector<PendingFields> codes = {
        {-1, {}},
        {0, {}},
        {2, {Field::CH1}},
        {3, {Field::CH2}},
        {4, {Field::CH3}},
        {5, {Field::CH4}},
        {6, {Field::CH1, Field::CH2, Field::CH3, Field::CH4}},
        {8, {Field::random_ID}},
        {9, {Field::fhGPRSaddr}},
        {10, {Field::bt}},
        {31, {Field::just1}},
        {32, {Field::just2}},
        {33, {Field::just3}},
        {34, {Field::just4}},
        {35, {Field::just1, Field::just2, Field::just3, Field::just4}},
        {50, {Field::usart_stop}},
        {51, {Field::usart_PS}},
    };
    return codes;
}

inline std::vector<Field> FieldsOf(std::int32_t code) {
    for (const PendingFields& p : AllPendingCodes()) {
        if (p.code == code) {
            return p.fields;
        }
    }
    return {};
}

// Kept apart from the codec's own, so that a codec that accepts a bad frame
// cannot hide behind itself.
inline std::uint16_t Crc16(const ByteArray& bytes, std::size_t count) {
    std::uint16_t crc = 0xFFFF;
    for (std::size_t i = 0; i < count; ++i) {
        crc ^= bytes[i];
        for (int bit = 0; bit < 8; ++bit) {
            crc = (crc & 1U) != 0 ? static_cast<std::uint16_t>((crc >> 1) ^ 0xA001U)
                                  : static_cast<std::uint16_t>(crc >> 1);
        }
    }
    return crc;
}

inline bool CrcHolds(const ByteArray& reply) {
    if (reply.size() < 3) {
        return false;
    }
    const std::size_t n = reply.size() - 2;
    const std::uint16_t crc = Crc16(reply, n);
    return reply[n] == (crc & 0xFF) && reply[n + 1] == (crc >> 8);
}

inline void AppendCrc(ByteArray& frame) {
    const std::uint16_t crc = Crc16(frame, frame.size());
    frame.push_back(static_cast<std::uint8_t>(crc & 0xFF));
    frame.push_back(static_cast<std::uint8_t>(crc >> 8));
}

// One past the last byte that the reply carries as data: bounded by its byte
// count (byte 2) and by its CRC.
inline std::size_t DataEnd(const ByteArray& reply) {
    if (reply.size() < 5) {
        return 3;
    }
    return std::min<std::size_t>(reply.size() - 2, 3U + reply[2]);
}

inline bool IsList(Field f) {
    return f == Field::bt || f == Field::usart_stop || f == Field::usart_PS;
}

inline int ListSize(Field f) {
    return f == Field::bt ? 12 : 3;
}

inline bool IsSigned(Field f) {
    return f <= Field::just4;
}

inline bool IsTemperature(Field f) {
    return f <= Field::CH4;
}

// Does the text say `raw` tenths? "25.3" for 253, "-1.5" for -15, "25" for 250.
inline bool TextSaysTenths(const QString& text, std::int32_t raw, const QLocale& locale) {
    if (text.endsWith(locale.decimalPoint() + QLatin1Char('0'))) {
        return false;
    }
    bool ok = false;
    const double degrees = locale.toDouble(text, &ok);
    return ok && std::abs(degrees * 10.0 - raw) < 1e-6;
}

// The first invariant that `result` breaks, or nothing. `before` is the carried
// signed value handed to the decoder.
inline std::optional<std::string> Broken(std::int32_t pending, const ByteArray& reply, float before,
                                         const QLocale& locale,
                                         const ReplyDecoder::Result& result) {
    const bool crcHolds = CrcHolds(reply);
    if (result.framed != crcHolds) {
        return crcHolds ? "a reply with a right CRC was not taken"
                        : "a reply with a wrong CRC was taken";
    }
    const bool exception = reply.size() > 1 && (reply[1] & 0x80) != 0;
    if (!result.updates.empty() && exception) {
        return "an exception reply filled a field";
    }
    const std::vector<Field> fields = FieldsOf(pending);
    const std::size_t end = DataEnd(reply);
    float carried = before;
    std::vector<bool> filled(fields.size(), false);
    std::size_t next = 0; // updates come in register order, each field once
    for (const ReplyDecoder::FieldUpdate& u : result.updates) {
        std::size_t k = next;
        while (k < fields.size() && fields[k] != u.field) {
            ++k;
        }
        if (k == fields.size()) {
            return "a field that the pending code does not fill, or out of order";
        }
        next = k + 1;
        filled[k] = true;
        // Lists take the low byte of register 0 alone; values the whole register.
        const std::size_t high = 3 + 2 * k;
        const std::size_t last = high + 1;
        if (last >= end) {
            return "an update from a position beyond the reply's data";
        }
        const auto word = static_cast<std::uint16_t>(reply[high] << 8 | reply[last]);
        if (IsList(u.field)) {
            if (u.index < 0 || u.index >= ListSize(u.field)) {
                return "a list index outside its list";
            }
            if (u.index != reply[last]) {
                return "a list index that is not the reply's byte 4";
            }
            continue;
        }
        if (u.index != -1) {
            return "a text field given a list index";
        }
        if (!IsSigned(u.field)) {
            if (u.text != QString::number(word)) {
                return "an unsigned value that is not bytes 3 and 4";
            }
            continue;
        }
        const std::int32_t raw = static_cast<std::int16_t>(word);
        carried = static_cast<float>(raw);
        const bool errorMark = IsTemperature(u.field) && raw == -2048;
        if (errorMark ? u.text != QStringLiteral("错误") : !TextSaysTenths(u.text, raw, locale)) {
            return "a value text that does not say the reply's tenths";
        }
    }
    for (std::size_t k = 0; k < fields.size() && result.framed && !exception; ++k) {
        const bool carriesData = 3 + 2 * k + 1 < end;
        const bool inList = !IsList(fields[k]) || (carriesData && reply[4] < ListSize(fields[k]));
        if (carriesData && inList && !filled[k]) {
            return "a field whose data the reply carries was left unfilled";
        }
    }
    if (result.replyValue != carried) {
        return "the carried value is not the last signed value decoded";
    }
    return std::nullopt;
}

} // namespace ReplyInvariants
