#include "console/RequestInput.h"

namespace RequestInput {

QString HexByte(std::uint8_t value) {
    return QStringLiteral("%1").arg(value, 2, 16, QLatin1Char('0')).toUpper();
}

QString HexWord(std::uint16_t value) {
    return HexByte(static_cast<std::uint8_t>(value >> 8)) + QLatin1Char(' ') +
           HexByte(static_cast<std::uint8_t>(value & 0xFF));
}

} // namespace RequestInput
