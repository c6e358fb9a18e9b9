#include "console/ReplyDecoder.h"

#include "console/ValueText.h"
#include "modbus/FrameCodec.h"
#include "modbus/RegisterMap.h"

#include <algorithm>
#include <array>
#include <optional>

namespace ReplyDecoder {

namespace {

namespace Pending = RegisterMap::Pending;

constexpr std::size_t kFirstDataByte = 3;
constexpr std::uint8_t kExceptionBit = 0x80;

constexpr std::array<Field, 4> kTemperatureFields = {Field::CH1, Field::CH2, Field::CH3,
                                                     Field::CH4};
constexpr std::array<Field, 4> kOffsetFields = {Field::just1, Field::just2, Field::just3,
                                                Field::just4};

// The data bytes of a read reply: from byte 3 up to the byte count of byte 2,
// never into the CRC. A reply "01 03 02 00 FD 79 C5" carries bytes 3 and 4.
class ReplyData {
public:
    explicit ReplyData(const ByteArray& reply) : reply_(reply) {
        const std::size_t crcStart = reply.size() - 2;
        if (crcStart > 2) {
            end_ = std::min(crcStart, kFirstDataByte + reply[2]);
        }
    }

    std::optional<std::uint8_t> byte(std::size_t position) const {
        if (position < kFirstDataByte || position >= end_) {
            return std::nullopt;
        }
        return reply_[position];
    }

    // The 16-bit register whose high byte is at position.
    std::optional<std::uint16_t> word(std::size_t position) const {
        const auto high = byte(position);
        const auto low = byte(position + 1);
        if (!high || !low) {
            return std::nullopt;
        }
        return static_cast<std::uint16_t>(*high << 8 | *low);
    }

private:
    const ByteArray& reply_;
    std::size_t end_ = kFirstDataByte;
};

class Decoder {
public:
    Decoder(const ByteArray& reply, float replyValue, const QLocale& locale)
        : data_(reply), locale_(locale) {
        result_.framed = true;
        result_.replyValue = replyValue;
    }

    // Register `registerIndex` (0 for bytes 3 and 4) as a signed value into
    // ReplyValue, then its text into field.
    template <typename TextOf>
    void signedValue(std::size_t registerIndex, Field field, TextOf textOf) {
        const auto raw = data_.word(kFirstDataByte + 2 * registerIndex);
        if (!raw) {
            return;
        }
        result_.replyValue = ByteToInteger(static_cast<std::uint8_t>(*raw >> 8),
                                           static_cast<std::uint8_t>(*raw & 0xFF));
        const auto tenths = static_cast<std::int32_t>(result_.replyValue);
        result_.updates.push_back({field, textOf(tenths, locale_)});
    }

    void unsignedValue(Field field) {
        if (const auto raw = data_.word(kFirstDataByte)) {
            result_.updates.push_back({field, QString::number(*raw)});
        }
    }

    // A list index is the low byte of the first register alone.
    void listIndex(Field field, qsizetype entries) {
        const auto index = data_.byte(kFirstDataByte + 1);
        if (index && *index < entries) {
            result_.updates.push_back({field, QString(), *index});
        }
    }

    Result take() { return std::move(result_); }

private:
    ReplyData data_;
    const QLocale& locale_;
    Result result_;
};

bool Between(std::int32_t code, std::int32_t first, std::size_t count) {
    return code >= first && code < first + static_cast<std::int32_t>(count);
}

} // namespace

float ByteToInteger(std::uint8_t a, std::uint8_t B) {
    std::int32_t value = a * 256 + B;
    if (value > 32767) {
        value -= 65536;
    }
    return static_cast<float>(value);
}

Result Decode(std::int32_t pendingCmd, const ByteArray& reply, float replyValue,
              const QLocale& locale) {
    if (reply.size() < 2 || !CheckCRC(reply, static_cast<int>(reply.size()))) {
        return Result{false, {}, replyValue};
    }
    Decoder decoder(reply, replyValue, locale);
    if ((reply[1] & kExceptionBit) != 0) {
        return decoder.take();
    }
    const auto temperature = [](std::int32_t t, const QLocale& l) {
        return ValueText::Temperature(t, l);
    };
    const auto offset = [](std::int32_t t, const QLocale& l) { return ValueText::Tenths(t, l); };

    if (Between(pendingCmd, Pending::kTemperature1, kTemperatureFields.size())) {
        decoder.signedValue(0, kTemperatureFields[pendingCmd - Pending::kTemperature1],
                            temperature);
    } else if (pendingCmd == Pending::kAllTemperatures) {
        for (std::size_t i = 0; i < kTemperatureFields.size(); ++i) {
            decoder.signedValue(i, kTemperatureFields[i], temperature);
        }
    } else if (Between(pendingCmd, Pending::kOffset1, kOffsetFields.size())) {
        decoder.signedValue(0, kOffsetFields[pendingCmd - Pending::kOffset1], offset);
    } else if (pendingCmd == Pending::kAllOffsets) {
        for (std::size_t i = 0; i < kOffsetFields.size(); ++i) {
            decoder.signedValue(i, kOffsetFields[i], offset);
        }
    } else if (pendingCmd == Pending::kRandomId) {
        decoder.unsignedValue(Field::random_ID);
    } else if (pendingCmd == Pending::kStationAddress) {
        decoder.unsignedValue(Field::fhGPRSaddr);
    } else if (pendingCmd == Pending::kBaudIndex) {
        decoder.listIndex(Field::bt, RegisterMap::kBaudRates.size());
    } else if (pendingCmd == Pending::kStopBitsIndex) {
        decoder.listIndex(Field::usart_stop, RegisterMap::kStopBits.size());
    } else if (pendingCmd == Pending::kParityIndex) {
        decoder.listIndex(Field::usart_PS, RegisterMap::kParities.size());
    }
    return decoder.take();
}

} // namespace ReplyDecoder
