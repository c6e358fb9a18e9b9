// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "console/ValueText.h"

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

QString Of(const device::Reading& reading, const QLocale& locale) {
    if (reading.status == device::Status::ErrorMark) {
        return QStringLiteral("错误");
    }
    switch (device::Info(reading.quantity).kind) {
    case device::Kind::TemperatureTenths:
    case device::Kind::OffsetTenths:
        return Tenths(reading.value, locale);
    case device::Kind::Unsigned:
    case device::Kind::ListIndex:
        break;
    }
    return QString::number(reading.value);
}

} // namespace ValueText
