#pragma once

#include <QLocale>
#include <QString>

#include <cstdint>

// Texts of the values the module reports in tenths.
namespace ValueText {

// Tenths as degrees with one decimal digit in the user's locale, the digit
// dropped when 0: 253 -> "25.3", 250 -> "25", -15 -> "-1.5", 5 -> "0.5".
QString Tenths(std::int32_t tenths, const QLocale& locale);

// A channel's temperature: as Tenths, but the module's error mark -2048 reads "错误".
QString Temperature(std::int32_t tenths, const QLocale& locale);

} // namespace ValueText
