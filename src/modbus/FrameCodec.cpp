// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "modbus/FrameCodec.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <limits>
#include <optional>

namespace {

// Two hex digits of either case, or one; nothing else.
std::optional<std::uint8_t> HexToken(std::string_view token) {
    if (token.empty() || token.size() > 2) {
        return std::nullopt;
    }
    std::uint32_t value = 0;
    for (const char c : token) {
        int digit = -1;
        if (c >= '0' && c <= '9') {
            digit = c - '0';
        } else if (c >= 'a' && c <= 'f') {
            digit = c - 'a' + 10;
        } else if (c >= 'A' && c <= 'F') {
            digit = c - 'A' + 10;
        } else {
            return std::nullopt;
        }
        value = value * 16 + static_cast<std::uint32_t>(digit);
    }
    return static_cast<std::uint8_t>(value);
}

// White space around a list entry: ASCII's, and the Unicode spaces a pasted
// list may carry (no-break, ideographic, line and paragraph separators...), in UTF-8.
constexpr std::array<std::string_view, 19> kWideSpaces = {
    "\u0085", "\u00A0", "\u1680", "\u2000", "\u2001", "\u2002", "\u2003",
    "\u2004", "\u2005", "\u2006", "\u2007", "\u2008", "\u2009", "\u200A",
    "\u2028", "\u2029", "\u202F", "\u205F", "\u3000"};

std::size_t SpaceAt(std::string_view text, bool atEnd) {
    if (text.empty()) {
        return 0;
    }
    const char c = atEnd ? text.back() : text.front();
    if (c == ' ' || (c >= '\t' && c <= '\r')) {
        return 1;
    }
    const auto matches = [&](std::string_view space) {
        return atEnd ? text.ends_with(space) : text.starts_with(space);
    };
    const auto found = std::ranges::find_if(kWideSpaces, matches);
    return found == kWideSpaces.end() ? 0 : found->size();
}

std::string_view Trimmed(std::string_view text) {
    while (const std::size_t n = SpaceAt(text, false)) {
        text.remove_prefix(n);
    }
    while (const std::size_t n = SpaceAt(text, true)) {
        text.remove_suffix(n);
    }
    return text;
}

// A decimal 32-bit number with an optional sign.
std::optional<std::int32_t> DecimalNumber(std::string_view text) {
    bool negative = false;
    if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty() || !std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; })) {
        return std::nullopt;
    }
    std::uint64_t magnitude = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), magnitude);
    const std::uint64_t limit =
        negative ? std::uint64_t{1} << 31 : std::uint64_t{std::numeric_limits<std::int32_t>::max()};
    if (error != std::errc() || magnitude > limit) {
        return std::nullopt;
    }
    return static_cast<std::int32_t>(negative ? -static_cast<std::int64_t>(magnitude)
                                              : static_cast<std::int64_t>(magnitude));
}

} // namespace

void GetCRC(std::span<const std::uint8_t> Data, int Nums, std::uint8_t& crcL, std::uint8_t& crcH) {
    std::uint32_t crc = 0xFFFF;
    const auto count =
        std::min<std::size_t>(Data.size(), static_cast<std::size_t>(std::max(0, Nums)));
    for (std::size_t i = 0; i < count; ++i) {
        crc ^= Data[i];
        for (int bit = 0; bit < 8; ++bit) {
            crc = (crc & 1U) ? (crc >> 1) ^ 0xA001U : crc >> 1;
        }
    }
    crcL = static_cast<std::uint8_t>(crc & 0xFFU);
    crcH = static_cast<std::uint8_t>(crc >> 8);
}

bool CheckCRC(std::span<const std::uint8_t> Data, int Nums) {
    if (Nums < 3 || static_cast<std::size_t>(Nums) > Data.size()) {
        return false;
    }
    std::uint8_t lo = 0;
    std::uint8_t hi = 0;
    GetCRC(Data, Nums - 2, lo, hi);
    return lo == Data[static_cast<std::size_t>(Nums - 2)] &&
           hi == Data[static_cast<std::size_t>(Nums - 1)];
}

std::string GetHEXString(std::span<const std::uint8_t> bData) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string text;
    text.reserve(bData.size() * 3);
    for (std::size_t i = 0; i < bData.size(); ++i) {
        if (i != 0) {
            text.push_back(' ');
        }
        text.push_back(kDigits[bData[i] >> 4]);
        text.push_back(kDigits[bData[i] & 0x0F]);
    }
    return text;
}

ByteArray GetByteArrForHexString(std::string_view inHexString, std::string_view Delimiter) {
    // Only spaces are trimmed: a tab or line break is not frame text.
    const std::size_t first = inHexString.find_first_not_of(' ');
    if (first == std::string_view::npos || Delimiter.empty()) {
        return {};
    }
    std::string_view rest =
        inHexString.substr(first, inHexString.find_last_not_of(' ') + 1 - first);
    ByteArray bytes;
    while (true) {
        const std::size_t end = rest.find(Delimiter);
        const auto value = HexToken(rest.substr(0, end));
        if (!value) {
            return {};
        }
        bytes.push_back(*value);
        if (end == std::string_view::npos) {
            return bytes;
        }
        rest.remove_prefix(end + Delimiter.size());
    }
}

std::vector<std::int32_t> initArr_Long(std::string_view sArr) {
    std::vector<std::int32_t> values;
    while (true) {
        const std::size_t end = sArr.find(',');
        // Base 10 only, so "0x10" and "010" are not read as hex or octal.
        const auto value = DecimalNumber(Trimmed(sArr.substr(0, end)));
        if (!value) {
            return {};
        }
        values.push_back(*value);
        if (end == std::string_view::npos) {
            return values;
        }
        sArr.remove_prefix(end + 1);
    }
}

ByteArray AppendCrc(ByteArray body) {
    const int n = static_cast<int>(body.size());
    body.resize(body.size() + 2);
    GetCRC(body, n, body[static_cast<std::size_t>(n)], body[static_cast<std::size_t>(n) + 1]);
    return body;
}
