// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QLocale>
#include <QString>

#include <cstdint>
#include <optional>

// Numbers a user types into the console, read in the user's locale (checks
// against the module's table: device/ValueChecks.h). Every reader refuses rather
// than wraps: a station address of 300 would otherwise go out as 2C, another
// module on the same line.
namespace UserValues {

// A finite number in the given locale (its decimal separator; no group
// separators, so "1,5" is never read as 15). Outer spaces are allowed.
std::optional<double> ReadNumber(const QString& text, const QLocale& locale);

// The station every request goes to: 0 (broadcast) to 255, rounded half to even
// as the module's one-byte address.
std::optional<std::uint8_t> StationAddress(const QString& text, const QLocale& locale);

// A station address to write into the module: a unicast station, 1 to 247
// (device::kUnicastStations). The register holds 16 bits, but a module set to 0
// or above 247 can no longer be reached.
std::optional<std::uint16_t> StationAddressValue(const QString& text, const QLocale& locale);

// An offset in degrees as signed tenths: 1.25 -> 12 (half to even), -0.3 -> -3;
// refused when the tenths do not fit in 16 bits. The module itself takes
// -128..127 only (device::InModuleRange).
std::optional<std::int16_t> OffsetTenths(const QString& text, const QLocale& locale);

} // namespace UserValues
