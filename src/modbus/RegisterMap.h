#pragma once

#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>

// What the console knows of the four-channel temperature transmitter: its
// holding registers, the request texts of every operation (without station
// address and CRC) and the pending-request codes that tie a reply to its request.
namespace RegisterMap {

// Holding registers; numbers and values travel high byte first.
inline constexpr std::uint16_t kStationAddress = 0x0001; // unsigned 16-bit
inline constexpr std::uint16_t kBaudIndex = 0x0003;      // index into kBaudRates
inline constexpr std::uint16_t kStopBitsIndex = 0x0008;  // index into kStopBits
inline constexpr std::uint16_t kParityIndex = 0x0009;    // index into kParities
inline constexpr std::uint16_t kRandomId = 0x0021;       // unsigned 16-bit, may repeat
inline constexpr std::uint16_t kRestart = 0x0025;        // write kRestartCode to restart
inline constexpr std::uint16_t kTemperature1 = 0x0028;   // ..0x002B, signed tenths of a degree
inline constexpr std::uint16_t kOffset1 = 0x01F4;        // ..0x01F7, signed tenths, -128..127

// The module restarts, taking any new line settings and station address, when
// 0x5AA5 is written to kRestart: an alternating pattern that a stray or
// mistyped write is unlikely to produce.
inline constexpr std::uint16_t kRestartCode = 0x5AA5;

// A channel whose sensor is broken or missing reads -2048 (0xF800).
inline constexpr std::int16_t kTemperatureError = -2048;
inline constexpr std::int16_t kOffsetMin = -128;
inline constexpr std::int16_t kOffsetMax = 127;

// The module's baud-rate list (register 0x0003, and the console's rate lists).
inline const QStringList kBaudRates = {
    QStringLiteral("300"),   QStringLiteral("600"),   QStringLiteral("1200"),
    QStringLiteral("2400"),  QStringLiteral("4800"),  QStringLiteral("9600"),
    QStringLiteral("19200"), QStringLiteral("38400"), QStringLiteral("43000"),
    QStringLiteral("56000"), QStringLiteral("57600"), QStringLiteral("115200")};
// 43000 is in the module's list but no PC line can run it.
inline constexpr int kBaudIndex43000 = 8;
inline constexpr int kBaudIndex9600 = 5;

inline const QStringList kStopBits = {QStringLiteral("1.0"), QStringLiteral("1.5"),
                                      QStringLiteral("2.0")};
inline const QStringList kParities = {QStringLiteral("NONE"), QStringLiteral("ODD"),
                                      QStringLiteral("EVEN")};

// Pending-request codes: the request whose reply is awaited.
namespace Pending {
inline constexpr std::int32_t kAutoFind = -1;
inline constexpr std::int32_t kNone = 0;         // a write or the restart: replies are only logged
inline constexpr std::int32_t kTemperature1 = 2; // ..5 for channels 2 to 4
inline constexpr std::int32_t kAllTemperatures = 6;
inline constexpr std::int32_t kRandomId = 8;
inline constexpr std::int32_t kStationAddress = 9;
inline constexpr std::int32_t kBaudIndex = 10;
inline constexpr std::int32_t kOffset1 = 31; // ..34 for channels 2 to 4
inline constexpr std::int32_t kAllOffsets = 35;
inline constexpr std::int32_t kStopBitsIndex = 50;
inline constexpr std::int32_t kParityIndex = 51;
} // namespace Pending

// Request texts after the station address byte.
inline const std::array<QString, 4> kReadTemperature = {
    QStringLiteral(" 03 00 28 00 01"), QStringLiteral(" 03 00 29 00 01"),
    QStringLiteral(" 03 00 2A 00 01"), QStringLiteral(" 03 00 2B 00 01")};
inline const QString kReadAllTemperatures = QStringLiteral(" 03 00 28 00 04");
inline const QString kReadRandomId = QStringLiteral(" 03 00 21 00 01");
inline const QString kReadStationAddress = QStringLiteral(" 03 00 01 00 01");
inline const QString kReadBaudIndex = QStringLiteral(" 03 00 03 00 01");
inline const QString kReadStopBitsIndex = QStringLiteral(" 03 00 08 00 01");
inline const QString kReadParityIndex = QStringLiteral(" 03 00 09 00 01");
inline const std::array<QString, 4> kReadOffset = {
    QStringLiteral(" 03 01 F4 00 01"), QStringLiteral(" 03 01 F5 00 01"),
    QStringLiteral(" 03 01 F6 00 01"), QStringLiteral(" 03 01 F7 00 01")};
inline const QString kReadAllOffsets = QStringLiteral(" 03 01 F4 00 04");

// Writes: the value's digits follow.
inline const QString kWriteBaudIndex = QStringLiteral(" 06 00 03 00 ");
inline const QString kWriteStopBitsIndex = QStringLiteral(" 06 00 08 00 ");
inline const QString kWriteParityIndex = QStringLiteral(" 06 00 09 00 ");
inline const QString kWriteStationAddress = QStringLiteral(" 06 00 01 ");
inline const std::array<QString, 4> kWriteOffset = {
    QStringLiteral(" 06 01 F4 "), QStringLiteral(" 06 01 F5 "), QStringLiteral(" 06 01 F6 "),
    QStringLiteral(" 06 01 F7 ")};
// Function 0x10, first register 0x01F4, four registers, eight data bytes.
inline const QString kWriteAllOffsets = QStringLiteral(" 10 01 F4 00 04 08 ");
// The restart code's two bytes follow, high byte first.
inline const QString kWriteRestart = QStringLiteral(" 06 00 25 ");

// Auto-find probe: broadcast read of registers 0x0000 to 0x0004; every module
// answers a broadcast, so only one may be on the line while it runs.
inline const QString kProbe = QStringLiteral("00 03 00 00 00 05");

} // namespace RegisterMap
