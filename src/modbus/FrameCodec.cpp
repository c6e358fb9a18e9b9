#include "modbus/FrameCodec.h"

#include <QStringList>

#include <algorithm>

void GetCRC(const ByteArray& Data, int Nums, std::uint8_t& crcL, std::uint8_t& crcH) {
    std::uint32_t crc = 0xFFFF;
    const auto count =
        std::min<std::size_t>(Data.size(), static_cast<std::size_t>(std::max(0, Nums)));
    for (std::size_t i = 0; i < count; ++i) {
        crc ^= Data[i];
        for (int bit = 0; bit < 8; ++bit) {
            crc = (crc & 1U) ? (crc >> 1) ^ 0xA001U : crc >> 1;
        }
    }
    crcL = static_cast<std::uint8_t>(crc & 0xFFU);
    crcH = static_cast<std::uint8_t>(crc >> 8);
}

bool CheckCRC(const ByteArray& Data, int Nums) {
    if (Nums < 3 || static_cast<std::size_t>(Nums) > Data.size()) {
        return false;
    }
    std::uint8_t lo = 0;
    std::uint8_t hi = 0;
    GetCRC(Data, Nums - 2, lo, hi);
    return lo == Data[static_cast<std::size_t>(Nums - 2)] &&
           hi == Data[static_cast<std::size_t>(Nums - 1)];
}

QString GetHEXString(const ByteArray& bData) {
    static const char kDigits[] = "0123456789ABCDEF";
    QString text;
    text.reserve(static_cast<qsizetype>(bData.size() * 3));
    for (std::size_t i = 0; i < bData.size(); ++i) {
        if (i != 0) {
            text.append(QLatin1Char(' '));
        }
        text.append(QLatin1Char(kDigits[bData[i] >> 4]));
        text.append(QLatin1Char(kDigits[bData[i] & 0x0F]));
    }
    return text;
}

ByteArray GetByteArrForHexString(const QString& inHexString, const QString& Delimiter) {
    // Only spaces are trimmed: a tab or line break is not frame text.
    qsizetype first = 0;
    qsizetype last = inHexString.size();
    while (first < last && inHexString[first] == QLatin1Char(' ')) {
        ++first;
    }
    while (last > first && inHexString[last - 1] == QLatin1Char(' ')) {
        --last;
    }
    const QString body = inHexString.mid(first, last - first);
    if (body.isEmpty() || Delimiter.isEmpty()) {
        return {};
    }
    ByteArray bytes;
    for (const QString& token : body.split(Delimiter, Qt::KeepEmptyParts, Qt::CaseSensitive)) {
        if (token.isEmpty() || token.size() > 2) {
            return {};
        }
        std::uint32_t value = 0;
        for (const QChar c : token) {
            const int digit = QStringLiteral("0123456789abcdef").indexOf(c.toLower());
            if (digit < 0 || c.unicode() > 0x7F) {
                return {};
            }
            value = value * 16 + static_cast<std::uint32_t>(digit);
        }
        bytes.push_back(static_cast<std::uint8_t>(value));
    }
    return bytes;
}

std::vector<std::int32_t> initArr_Long(const QString& sArr) {
    std::vector<std::int32_t> values;
    for (const QString& piece : sArr.split(QLatin1Char(','))) {
        const QString number = piece.trimmed();
        bool ok = false;
        // Base 10 only, so "0x10" and "010" are not read as hex or octal.
        const int value = number.toInt(&ok, 10);
        if (!ok) {
            return {};
        }
        values.push_back(value);
    }
    return values;
}

ByteArray FrameWithCrc(const QString& frameText) {
    ByteArray frame = GetByteArrForHexString(frameText, QStringLiteral(" "));
    if (frame.empty()) {
        return frame;
    }
    return AppendCrc(std::move(frame));
}

ByteArray AppendCrc(ByteArray body) {
    const int n = static_cast<int>(body.size());
    body.resize(body.size() + 2);
    GetCRC(body, n, body[static_cast<std::size_t>(n)], body[static_cast<std::size_t>(n) + 1]);
    return body;
}
