#pragma once

#include <chrono>

namespace cli {

// How long to wait for a reply at a rate, when --timeout does not say:
//   the longest exchange on the wire (write all offsets: 17 request + 8 reply bytes)
//   at 11 bits a byte (start, 8 data, parity, stop), rounded up to the millisecond,
//   + the module's turnaround (20 ms)
//   + a margin for the PC (30 ms: a USB adapter alone may hold bytes 16 ms).
// At 9600: 25 x 11 / 9600 = 28.6 -> 29 ms, + 50 = 79 ms; at 115200: 3 + 50 = 53 ms;
// at 300: 917 + 50 = 967 ms.
std::chrono::milliseconds defaultReplyTimeout(int baud);

} // namespace cli
