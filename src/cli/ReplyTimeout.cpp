#include "cli/ReplyTimeout.h"

#include "device/LineTime.h"

namespace cli {

namespace {
constexpr long long kLongestExchangeBytes = 17 + 8;
constexpr int kBitsPerByte = 11;
constexpr std::chrono::milliseconds kTurnaround{20};
constexpr std::chrono::milliseconds kMargin{30};
} // namespace

std::chrono::milliseconds defaultReplyTimeout(int baud) {
    return device::LineTime(kLongestExchangeBytes, kBitsPerByte, baud) + kTurnaround + kMargin;
}

} // namespace cli
