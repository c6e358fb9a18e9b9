#include "console/ValueText.h"

#include "modbus/RegisterMap.h"

#include <cstdlib>

namespace ValueText {

QString Tenths(std::int32_t tenths, const QLocale& locale) {
    // Whole-number arithmetic: a float quotient could print 25.299999.
    const std::int32_t magnitude = std::abs(tenths);
    QString text = tenths < 0 ? QStringLiteral("-") : QString();
    text += QString::number(magnitude / 10);
    if (magnitude % 10 != 0) {
        text += locale.decimalPoint() + QString::number(magnitude % 10);
    }
    return text;
}

QString Temperature(std::int32_t tenths, const QLocale& locale) {
    if (tenths == RegisterMap::kTemperatureError) {
        return QStringLiteral("错误");
    }
    return Tenths(tenths, locale);
}

} // namespace ValueText
