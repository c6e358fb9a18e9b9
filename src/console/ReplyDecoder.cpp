// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "console/ReplyDecoder.h"

#include "console/PendingRequest.h"
#include "console/ValueText.h"
#include "device/Readings.h"

#include <algorithm>

namespace ReplyDecoder {

std::optional<Field> FieldOf(device::Quantity quantity, int channel) {
    const auto* key =
        std::find_if(std::begin(kFieldKeys), std::end(kFieldKeys), [&](const FieldKey& k) {
            return k.quantity == quantity && k.channel == channel;
        });
    if (key == std::end(kFieldKeys)) {
        return std::nullopt;
    }
    return key->field;
}

float ByteToInteger(std::uint8_t a, std::uint8_t B) {
    std::int32_t value = a * 256 + B;
    if (value > 32767) {
        value -= 65536;
    }
    return static_cast<float>(value);
}

Result Decode(const std::optional<device::Read>& read, const ByteArray& reply, float replyValue,
              const QLocale& locale) {
    const device::ReplyDecode decoded =
        read ? device::DecodeReply(*read, reply) : device::DecodeFrame(reply);
    Result result{decoded.framed, {}, replyValue, decoded.exception};
    for (const device::Reading& reading : decoded.readings) {
        const auto field = FieldOf(reading.quantity, reading.channel);
        if (!field) {
            continue;
        }
        switch (device::Info(reading.quantity).kind) {
        case device::Kind::TemperatureTenths:
        case device::Kind::OffsetTenths:
            result.replyValue = static_cast<float>(reading.value);
            result.updates.push_back({*field, ValueText::Of(reading, locale)});
            break;
        case device::Kind::Unsigned:
            result.updates.push_back({*field, ValueText::Of(reading, locale)});
            break;
        case device::Kind::ListIndex:
            // An index beyond the list leaves the list as it was.
            if (reading.status == device::Status::Value) {
                result.updates.push_back({*field, QString(), reading.value});
            }
            break;
        }
    }
    return result;
}

Result Decode(std::int32_t pendingCmd, const ByteArray& reply, float replyValue,
              const QLocale& locale) {
    return Decode(ReadOf(PendingRequestOf(pendingCmd)), reply, replyValue, locale);
}

} // namespace ReplyDecoder
