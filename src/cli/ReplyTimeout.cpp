#include "cli/ReplyTimeout.h"

namespace cli {

namespace {
constexpr long long kLongestExchangeBytes = 17 + 8;
constexpr long long kBitsPerByte = 11;
constexpr std::chrono::milliseconds kTurnaround{20};
constexpr std::chrono::milliseconds kMargin{30};
} // namespace

std::chrono::milliseconds defaultReplyTimeout(int baud) {
    const long long bits = kLongestExchangeBytes * kBitsPerByte;
    const long long wireMs = (bits * 1000 + baud - 1) / baud;
    return std::chrono::milliseconds(wireMs) + kTurnaround + kMargin;
}

} // namespace cli
