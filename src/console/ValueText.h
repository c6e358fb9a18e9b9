// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "device/Readings.h"

#include <QLocale>
#include <QString>

#include <cstdint>

// Texts of the values the module reports.
namespace ValueText {

// Tenths as degrees with one decimal digit in the user's locale, the digit
// dropped when 0: 253 -> "25.3", 250 -> "25", -15 -> "-1.5", 5 -> "0.5".
QString Tenths(std::int32_t tenths, const QLocale& locale);

// A reading as its field shows it: tenths as degrees, a channel in error as
// "错误", an unsigned number in decimal (65535), a list entry as its index.
QString Of(const device::Reading& reading, const QLocale& locale);

} // namespace ValueText
