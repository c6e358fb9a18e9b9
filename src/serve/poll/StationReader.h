// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "link/Flag.h"
#include "modbus/ByteArray.h"
#include "serve/config/Config.h"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>

// The one door to the Modbus link: an open line that reads a station's four
// temperatures and says, without throwing, why a read failed.
namespace serve {

// Tenths of a degree; nothing for a channel whose sensor reports the error mark.
using Temperatures = std::array<std::optional<int>, kChannels>;

enum class FailureReason { Timeout, Crc, Exception, Port };
inline constexpr std::size_t kFailureReasons = 4;

struct ReadFailure {
    FailureReason reason;
    std::string message;
};

using ReadResult = std::variant<Temperatures, ReadFailure>;
// The module's own ID (it may repeat between modules).
using IdResult = std::variant<int, ReadFailure>;
// A share client's request body (station and PDU) as it came, and the line's reply
// body, its CRC checked; whether it fits is the share's to check.
using ForwardResult = std::variant<ByteArray, ReadFailure>;

class StationReader {
public:
    virtual ~StationReader() = default;
    virtual ReadResult readTemperatures(int address) = 0;
    virtual IdResult readId(int address) = 0;
    // None on a reader that cannot: the client is told the station did not answer.
    virtual ForwardResult forward(const ByteArray& request);
};

// Opens a line's port (a serial device, taking the same lock as the console and
// tmctl, or a network gateway) or says why it cannot: absent, busy, not permitted,
// refused, host unknown.
struct OpenResult {
    std::unique_ptr<StationReader> reader;
    std::string error;
};
// Every wait of the line's link ends at once when `stop` (which may be null) is raised.
using LineOpener = std::function<OpenResult(const LineConfig& line, const links::Flag* stop)>;

// Through the link for the port's name.
LineOpener linkOpener();

// The wait for a reply on this line: as configured, or the link's rule from the rate.
std::chrono::milliseconds replyTimeout(const LineConfig& line);

std::string_view reasonName(FailureReason reason);

} // namespace serve
