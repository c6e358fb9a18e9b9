// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "link/Transaction.h"
#include "modbus/FrameCodec.h"

#include <gtest/gtest.h>

#include <modbus/modbus.h>

namespace links {
namespace {

TEST(Transaction, ReplyLengthFollowsTheFunctionCode) {
    const struct {
        ByteArray head;
        std::size_t length;
    } cases[] = {
        {{}, 0},
        {{0x01}, 0},
        {{0x01, 0x03}, 0}, // the byte count is still to come
        {{0x01, 0x03, 0x08}, 13},
        {{0x01, 0x06}, 8},
        {{0x01, 0x10}, 8},
        {{0x01, 0x83}, 5},
        {{0x01, 0x2B}, 5}, // a function never asked for: cut as libmodbus does
    };
    for (const auto& c : cases) {
        EXPECT_EQ(rtuReplyLength(c.head), c.length) << GetHEXString(c.head);
    }
}

TEST(Transaction, RepliesAreCheckedAgainstTheirRequest) {
    const ByteArray read = readRequest(1, 0x28, 2);
    const ByteArray write = writeRegistersRequest(1, 0x1F4, std::vector<std::uint16_t>{1, 2});
    const struct {
        const char* what;
        ByteArray request;
        ByteArray reply;
        ReplyCheck expected;
    } cases[] = {
        {"a read", read, {0x01, 0x03, 0x04, 0x00, 0xFD, 0xFF, 0xF1}, {{253, 0xFFF1}, 0, 0}},
        {"another station", read, {0x02, 0x03, 0x04, 0, 0, 0, 0}, {{}, 0, EMBBADSLAVE}},
        {"any station to a broadcast",
         readRequest(0, 0, 1),
         {0x05, 0x03, 0x02, 0x00, 0x05},
         {{5}, 0, 0}},
        {"an exception", read, {0x01, 0x83, 0x02}, {{}, 2, 0}},
        {"another function's exception", read, {0x01, 0x86, 0x02}, {{}, 0, EMBBADEXC}},
        {"another function", read, {0x01, 0x06, 0x00, 0x28, 0x00, 0x01}, {{}, 0, EMBBADDATA}},
        {"too few registers", read, {0x01, 0x03, 0x02, 0x00, 0xFD}, {{}, 0, EMBBADDATA}},
        {"a multiple write", write, {0x01, 0x10, 0x01, 0xF4, 0x00, 0x02}, {{}, 0, 0}},
        {"a multiple write of another count",
         write,
         {0x01, 0x10, 0x01, 0xF4, 0x00, 0x01},
         {{}, 0, EMBBADDATA}},
        {"a single write",
         writeRegisterRequest(1, 0x25, 0x5AA5),
         {0x01, 0x06, 0x00, 0x25, 0x5A, 0xA5},
         {{}, 0, 0}},
    };
    for (const auto& c : cases) {
        const ReplyCheck got = checkReply(c.request, c.reply);
        EXPECT_EQ(got.values, c.expected.values) << c.what;
        EXPECT_EQ(got.exception, c.expected.exception) << c.what;
        EXPECT_EQ(got.error, c.expected.error) << c.what;
    }
}

} // namespace
} // namespace links
