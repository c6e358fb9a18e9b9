// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "serve/share/ShareFrames.h"
#include "modbus/FrameCodec.h"

#include <gtest/gtest.h>

#include <string>

namespace serve::share {
namespace {

// Checks the translation between Modbus TCP and the serial line as plain functions on bytes,
// without sockets or ports. A client's stream is cut into requests, a request becomes the body
// sent on the line, and the line's reply becomes the TCP answer. Around that path come the
// forecasts of a reply's length, the answers given without the line, and the split into reads and
// writes. Frames are written as hex text and converted by bytes and hex, and all tests but one
// walk a table whose failing case is named in the output.
ByteArray bytes(const std::string& hex) {
    return GetByteArrForHexString(hex, " ");
}

std::string hex(const ByteArray& frame) {
    return GetHEXString(frame);
}

// Transaction 7 to station 1: a read of one register at 0x28, as mbpoll sends it.
const Request kRead{7, 1, bytes("03 00 28 00 01")};

TEST(ShareFrames, TakesOneRequestFromTheFrontOfTheStream) {
    // The length field 0xFE is 254: the unit, the function and 252 zero bytes. The six bytes up to
    // the end of that field bring it to 260.
    const std::string longest = "00 01 00 00 00 FE 01 10 " + [] {
        std::string pdu;
        for (int i = 0; i < 252; ++i) {
            pdu += " 00";
        }
        return pdu.substr(1);
    }();
    // The byte count is what one request took from the stream: 12, even when a second read
    // follows, and 0 when none was taken. A bad header is refused before the rest arrives: a
    // length of 0xFF would make 6 + 255 = 261 bytes.
    const struct {
        const char* what;
        std::string stream;
        Taken::Kind kind;
        std::size_t bytes;
    } cases[] = {
        {"one read", "00 07 00 00 00 06 01 03 00 28 00 01", Taken::Kind::Request, 12},
        {"two reads back to back",
         "00 07 00 00 00 06 01 03 00 28 00 01 00 08 00 00 00 06 01 03 00 28 00 01",
         Taken::Kind::Request, 12},
        {"the header alone", "00 07 00 00 00 06", Taken::Kind::Incomplete, 0},
        {"a PDU cut short", "00 07 00 00 00 06 01 03 00", Taken::Kind::Incomplete, 0},
        {"the longest ADU, 260 bytes", longest, Taken::Kind::Request, 260},
        {"a length past 260 bytes", "00 07 00 00 00 FF 01 03", Taken::Kind::Garbage, 0},
        {"a unit and no function", "00 07 00 00 00 01 01", Taken::Kind::Garbage, 0},
        {"protocol id 1", "00 07 00 01 00 06 01 03 00 28 00 01", Taken::Kind::Garbage, 0},
    };
    for (const auto& c : cases) {
        const Taken taken = takeRequest(bytes(c.stream));
        EXPECT_EQ(taken.kind, c.kind) << c.what;
        EXPECT_EQ(taken.bytes, c.bytes) << c.what;
    }
    EXPECT_EQ(takeRequest(bytes("00 07 00 00 00 06 01 03 00 28 00 01")).request, kRead);
}

TEST(ShareFrames, TheRequestGoesOntoTheLineAsItCame) {
    // The unit and the PDU, without the TCP header and without a CRC.
    EXPECT_EQ(hex(lineBody(kRead)), "01 03 00 28 00 01");
    EXPECT_EQ(hex(lineBody({9, 1, bytes("41 AA BB CC")})), "01 41 AA BB CC");
}

TEST(ShareFrames, TheLineReplyReachesTheClientOnlyWhenItFitsTheRequest) {
    const Request readTwo{7, 1, bytes("03 00 00 00 02")};
    const Request vendor{9, 1, bytes("41 AA")};
    // A read's reply must match the request's station and function, and its data the byte count.
    // For an unknown function only station and function can be checked, so any length passes. The
    // answer's length field counts from the unit: 01 03 04 and four data bytes make 7.
    const struct {
        const char* what;
        Request request;
        std::string reply;
        std::string answer; // empty: none
    } cases[] = {
        {"two registers", readTwo, "01 03 04 00 FD FF F1",
         "00 07 00 00 00 07 01 03 04 00 FD FF F1"},
        {"the station's exception", readTwo, "01 83 02", "00 07 00 00 00 03 01 83 02"},
        {"another station", readTwo, "02 03 04 00 FD FF F1", ""},
        {"another function", readTwo, "01 04 04 00 FD FF F1", ""},
        {"fewer registers than the byte count", readTwo, "01 03 04 00 FD", ""},
        {"more registers than the byte count", readTwo, "01 03 04 00 FD FF F1 00 00", ""},
        {"a function of the share's unknown, any length", vendor, "01 41 AA BB CC",
         "00 09 00 00 00 05 01 41 AA BB CC"},
        {"its exception", vendor, "01 C1 01", "00 09 00 00 00 03 01 C1 01"},
        {"the station alone", readTwo, "01", ""},
    };
    for (const auto& c : cases) {
        const auto answer = answerFromLine(c.request, bytes(c.reply));
        EXPECT_EQ(answer ? hex(*answer) : "", c.answer) << c.what;
    }
}

TEST(ShareFrames, TheReplyLengthIsKnownFromItsFirstBytesWhereTheFunctionTellsIt) {
    const struct {
        const char* what;
        Request request;
        std::string head;
        // Counts the whole line frame with its two CRC bytes: "01 03 02" gives 3 + 2 + 2 = 7, and
        // the FIFO count 0x0102 gives 4 + 258 + 2 = 264. Zero means more bytes are needed to tell,
        // nullopt that the length cannot be told.
        std::optional<std::size_t> length;
    } cases[] = {
        {"the station alone", kRead, "01", 0},
        {"a read before its byte count", kRead, "01 03", 0},
        {"a read of one register", kRead, "01 03 02", 7},
        {"an exception", kRead, "01 83", 5},
        {"a write's echo", {1, 1, bytes("06 00 28 00 05")}, "01 06", 8},
        {"diagnostics echo the request", {1, 1, bytes("08 00 00 12 34")}, "01 08", 8},
        {"a FIFO's two-byte count", {1, 1, bytes("18 00 10")}, "01 18 01 02", 264},
        {"a function of the share's unknown", {1, 1, bytes("41 AA")}, "01 41", std::nullopt},
        {"another function than asked", kRead, "01 04", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(lineReplyLength(c.request, bytes(c.head)), c.length) << c.what;
    }
}

// What a turn between rounds must leave room for.
TEST(ShareFrames, TheLongestReplyFollowsTheRequest) {
    const struct {
        const char* pdu;
        // The CRC is included here too: 0x7D is 125 registers, so 5 + 250 = 255, and nine coils
        // fill two bytes, so 5 + 2 = 7. Where the request does not tell, 256 stands, the longest
        // frame on a serial line.
        std::size_t bytes;
    } cases[] = {
        {"03 00 28 00 01", 7},   {"04 00 00 00 7D", 255}, {"01 00 00 00 09", 7},
        {"06 00 28 00 05", 8},   {"08 00 00 12 34", 8},   {"41 AA", 256},
        {"03 00 00 01 00", 256}, // a count past any reply
    };
    for (const auto& c : cases) {
        EXPECT_EQ(longestLineReply({1, 1, bytes(c.pdu)}), c.bytes) << c.pdu;
    }
}

TEST(ShareFrames, WhatTheShareAnswersByItself) {
    // No station replies to a broadcast, so the share confirms a write itself; for function 0x10
    // it keeps the start and the count and leaves out the values. A broadcast read has no data to
    // return and gets 0x0B.
    const struct {
        const char* what;
        ByteArray answer;
        std::string expected;
    } cases[] = {
        {"a silent station", exceptionAnswer(kRead, kTargetSilent), "00 07 00 00 00 03 01 83 0B"},
        {"the port down", exceptionAnswer(kRead, kPathUnavailable), "00 07 00 00 00 03 01 83 0A"},
        {"a broadcast write of one register", broadcastAnswer({3, 0, bytes("06 00 28 00 05")}),
         "00 03 00 00 00 06 00 06 00 28 00 05"},
        {"a broadcast write of two",
         broadcastAnswer({3, 0, bytes("10 00 28 00 02 04 00 01 00 02")}),
         "00 03 00 00 00 06 00 10 00 28 00 02"},
        {"a broadcast read", broadcastAnswer({3, 0, bytes("03 00 28 00 01")}),
         "00 03 00 00 00 03 00 83 0B"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(hex(c.answer), c.expected) << c.what;
    }
}

TEST(ShareFrames, ReadOnlyLetsOnlyKnownReadsThrough) {
    // A function not known to read counts as a write, so a wrong guess costs a refused request and
    // not a changed module.
    const struct {
        const char* pdu;
        bool write;
    } cases[] = {
        {"03 00 28 00 01", false},
        {"04 00 00 00 04", false},
        {"2B 0E 01 00", false},
        {"06 00 28 00 05", true},
        {"10 00 28 00 01 02 00 05", true},
        {"08 00 01 00 00", true}, // a restart
        {"41 AA", true},          // a vendor's function may write
    };
    for (const auto& c : cases) {
        EXPECT_EQ(isWrite({1, 1, bytes(c.pdu)}), c.write) << c.pdu;
    }
}

} // namespace
} // namespace serve::share
