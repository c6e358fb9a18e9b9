// Frame text and comma lists from anywhere: never undefined behaviour, and
// whatever is accepted round-trips.
#include "modbus/FrameCodec.h"

#include <QString>

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QString text =
        QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const ByteArray frame = GetByteArrForHexString(text, QStringLiteral(" "));
    if (!frame.empty()) {
        const QString again = GetHEXString(frame);
        if (GetByteArrForHexString(again, QStringLiteral(" ")) != frame) {
            std::abort();
        }
        std::uint8_t lo = 0;
        std::uint8_t hi = 0;
        GetCRC(frame, static_cast<int>(frame.size()), lo, hi);
        ByteArray sealed = frame;
        sealed.push_back(lo);
        sealed.push_back(hi);
        if (!CheckCRC(sealed, static_cast<int>(sealed.size()))) {
            std::abort();
        }
    }
    CheckCRC(frame, static_cast<int>(size));
    const std::vector<std::int32_t> list = initArr_Long(text);
    if (!list.empty() && static_cast<qsizetype>(list.size()) != text.count(QLatin1Char(',')) + 1) {
        std::abort();
    }
    return 0;
}
