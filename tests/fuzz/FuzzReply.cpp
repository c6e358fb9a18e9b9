// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

// Any bytes as a reply, under every pending code: a field is filled only from
// a reply whose CRC holds, only from positions inside its data, only with the
// value those bytes say, and a list only with an index inside it.
//
// Input: a selector byte (below 0xF0 one of the console's pending codes, else
// any 32-bit code from the next four bytes), a flags byte (bit 0: append the
// right CRC, so that most inputs reach the decoding; bit 1: a locale with a
// decimal comma), then the reply's bytes.
#include "../reliability/ReplyInvariants.h"
#include "console/ReplyDecoder.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) {
        return 0;
    }
    const auto& codes = ReplyInvariants::AllPendingCodes();
    std::size_t at = 0;
    const std::uint8_t selector = data[at++];
    std::int32_t pending = 0;
    if (selector < 0xF0) {
        pending = codes[selector % codes.size()].code;
    } else if (size >= at + 4) {
        std::uint32_t raw = 0;
        std::memcpy(&raw, data + at, sizeof raw);
        pending = static_cast<std::int32_t>(raw);
        at += 4;
    }
    if (at >= size) {
        return 0;
    }
    const std::uint8_t flags = data[at++];
    ByteArray reply(data + at, data + size);
    if ((flags & 1U) != 0) {
        ReplyInvariants::AppendCrc(reply);
    }
    const QLocale locale = (flags & 2U) != 0 ? QLocale(QLocale::German) : QLocale::c();
    const float before = -7.0F;

    const ReplyDecoder::Result result = ReplyDecoder::Decode(pending, reply, before, locale);
    if (const auto broken = ReplyInvariants::Broken(pending, reply, before, locale, result)) {
        std::fprintf(stderr, "pending %d: %s\n", pending, broken->c_str());
        std::abort();
    }
    return 0;
}
