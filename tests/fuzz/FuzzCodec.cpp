// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

// Frame text and comma lists from anywhere: never undefined behaviour, and
// whatever is accepted round-trips.
#include "modbus/FrameCodec.h"

#include <algorithm>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const ByteArray frame = GetByteArrForHexString(text, " ");
    if (!frame.empty()) {
        const std::string again = GetHEXString(frame);
        if (GetByteArrForHexString(again, " ") != frame) {
            std::abort();
        }
        std::uint8_t lo = 0;
        std::uint8_t hi = 0;
        GetCRC(frame, static_cast<int>(frame.size()), lo, hi);
        ByteArray sealed = frame;
        sealed.push_back(lo);
        sealed.push_back(hi);
        if (!CheckCRC(sealed, static_cast<int>(sealed.size()))) {
            std::abort();
        }
    }
    CheckCRC(frame, static_cast<int>(size));
    const std::vector<std::int32_t> list = initArr_Long(text);
    if (!list.empty() &&
        static_cast<std::ptrdiff_t>(list.size()) != std::ranges::count(text, ',') + 1) {
        std::abort();
    }
    return 0;
}
