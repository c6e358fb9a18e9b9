#pragma once

#include "platform/ByteArray.h"

#include <QLocale>
#include <QString>

#include <cstdint>
#include <vector>

// Reply bytes to field updates, by the pending-request code alone. Pure: the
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

struct Result {
    // The CRC is right: the reply is logged, whether or not a field was filled.
    bool framed = false;
    std::vector<FieldUpdate> updates;
    // The last signed value decoded, carried to the next reply.
    float replyValue = 0.0F;
};

// a high, B low: a 16-bit two's complement value. FF F1 -> -15, 00 FD -> 253.
float ByteToInteger(std::uint8_t a, std::uint8_t B);

// Only bytes that the reply carries as data are decoded: past the byte count
// (byte 2), or inside the CRC, a step and its field are skipped; an exception
// reply (function code with bit 7 set) fills nothing. Station address and
// function are taken on trust.
Result Decode(std::int32_t pendingCmd, const ByteArray& reply, float replyValue,
              const QLocale& locale);

} // namespace ReplyDecoder
