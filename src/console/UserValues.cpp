// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "console/UserValues.h"

#include "device/Quantities.h"

#include <cmath>
#include <limits>

namespace UserValues {

namespace {

// The nearest integer, a half going to the even neighbour, when it lies in
// [lo, hi]; checked in floating point so that 1e300 cannot overflow a cast.
std::optional<long> RoundedWithin(std::optional<double> value, long lo, long hi) {
    if (!value) {
        return std::nullopt;
    }
    const double rounded = std::nearbyint(*value);
    if (rounded < static_cast<double>(lo) || rounded > static_cast<double>(hi)) {
        return std::nullopt;
    }
    return static_cast<long>(rounded);
}

} // namespace

std::optional<double> ReadNumber(const QString& text, const QLocale& locale) {
    QLocale strict = locale;
    strict.setNumberOptions(QLocale::RejectGroupSeparator);
    bool ok = false;
    const double value = strict.toDouble(text.trimmed(), &ok);
    if (!ok || !std::isfinite(value)) {
        return std::nullopt;
    }
    return value;
}

std::optional<std::uint8_t> StationAddress(const QString& text, const QLocale& locale) {
    const auto value = RoundedWithin(ReadNumber(text, locale), 0, 255);
    if (!value) {
        return std::nullopt;
    }
    return static_cast<std::uint8_t>(*value);
}

std::optional<std::uint16_t> StationAddressValue(const QString& text, const QLocale& locale) {
    const auto value = RoundedWithin(ReadNumber(text, locale), device::kUnicastStations.min,
                                     device::kUnicastStations.max);
    if (!value) {
        return std::nullopt;
    }
    return static_cast<std::uint16_t>(*value);
}

std::optional<std::int16_t> OffsetTenths(const QString& text, const QLocale& locale) {
    const auto degrees = ReadNumber(text, locale);
    if (!degrees) {
        return std::nullopt;
    }
    const auto tenths = RoundedWithin(*degrees * 10.0, std::numeric_limits<std::int16_t>::min(),
                                      std::numeric_limits<std::int16_t>::max());
    if (!tenths) {
        return std::nullopt;
    }
    return static_cast<std::int16_t>(*tenths);
}

} // namespace UserValues
