#pragma once

#include "device/Quantities.h"

#include <QLocale>
#include <QString>

#include <cstdint>
#include <optional>
#include <string_view>

// Checks of values a user gives. Every reader refuses rather than wraps: a
// station address of 300 would otherwise go out as 2C, another module on the
// same line.
namespace device {

// A finite number in the given locale (its decimal separator; no group
// separators, so "1,5" is never read as 15). Outer spaces are allowed.
std::optional<double> ReadNumber(const QString& text, const QLocale& locale);

// The station every request goes to: 0 (broadcast) to 255, rounded half to even
// as the module's one-byte address.
std::optional<std::uint8_t> StationAddress(const QString& text, const QLocale& locale);

// A station address to write into the module's 16-bit register: 0 to 65535.
std::optional<std::uint16_t> StationAddressValue(const QString& text, const QLocale& locale);

// An offset in degrees as signed tenths: 1.25 -> 12 (half to even), -0.3 -> -3;
// refused when the tenths do not fit in 16 bits. The module itself takes
// -128..127 only (InModuleRange).
std::optional<std::int16_t> OffsetTenths(const QString& text, const QLocale& locale);

// Within what the module takes for a write: offsets -128..127 tenths (-12.8 to
// 12.7 degrees), station address 0..65535, a list's indexes. False for a
// quantity that is not written.
bool InModuleRange(Quantity quantity, std::int32_t value);

// The register value of an in-range write: offset -3 is FF FD. None otherwise.
std::optional<std::uint16_t> RegisterValue(Quantity quantity, std::int32_t value);

// A list entry's index by its text: as listed ("1.5", "EVEN"), in either case
// ("even"), or the same number ("2" for "2.0", "9600"). None when no entry matches
// or the quantity has no list.
std::optional<std::int32_t> ListIndex(Quantity quantity, std::string_view text);
// A list entry's text, or none outside the list.
std::optional<std::string_view> ListText(Quantity quantity, std::int32_t index);

// A baud-rate index that a PC line can run: 43000 (index 8) becomes 9600 (index 5),
// every other index stays.
std::int32_t PcBaudIndex(std::int32_t index);

} // namespace device
