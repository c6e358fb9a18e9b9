// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "serve/share/ShareFrames.h"

#include "modbus/Mbap.h"

#include <algorithm>
#include <array>

namespace serve::share {

namespace {

constexpr std::uint8_t kExceptionFlag = 0x80;
constexpr std::size_t kCrcBytes = 2;
// Unit, function, exception code, CRC.
constexpr std::size_t kExceptionReplyBytes = 5;

// The functions whose reply changes nothing on a station; read_only lets these
// alone through, since an unknown function may write (a vendor's 0x41, or 0x08's
// restart).
constexpr std::array<std::uint8_t, 11> kReads{0x01, 0x02, 0x03, 0x04, 0x07, 0x0B,
                                              0x0C, 0x11, 0x14, 0x18, 0x2B};

void pushWord(ByteArray& out, std::uint16_t value) {
    out.push_back(static_cast<std::uint8_t>(value >> 8));
    out.push_back(static_cast<std::uint8_t>(value & 0xFF));
}

ByteArray adu(const Request& request, std::span<const std::uint8_t> pdu) {
    ByteArray out;
    out.reserve(kMbapHeaderBytes + pdu.size());
    pushWord(out, request.transaction);
    pushWord(out, 0);
    pushWord(out, static_cast<std::uint16_t>(1 + pdu.size()));
    out.push_back(request.unit);
    out.insert(out.end(), pdu.begin(), pdu.end());
    return out;
}

std::uint8_t functionOf(const Request& request) {
    return request.pdu.empty() ? 0 : request.pdu.front();
}

} // namespace

Taken takeRequest(std::span<const std::uint8_t> stream) {
    const MbapCut cut = CutMbap(stream);
    switch (cut.kind) {
    case MbapCut::Kind::Incomplete:
        return {};
    case MbapCut::Kind::Garbage:
        return {Taken::Kind::Garbage, 0, {}};
    case MbapCut::Kind::Complete:
        break;
    }
    Request request;
    request.transaction = MbapTransaction(stream);
    request.unit = stream[kMbapHeaderBytes - 1];
    request.pdu.assign(stream.begin() + kMbapHeaderBytes,
                       stream.begin() + static_cast<long>(cut.bytes));
    return {Taken::Kind::Request, cut.bytes, std::move(request)};
}

ByteArray lineBody(const Request& request) {
    ByteArray body;
    body.reserve(1 + request.pdu.size());
    body.push_back(request.unit);
    body.insert(body.end(), request.pdu.begin(), request.pdu.end());
    return body;
}

// Worked: a read of two registers (03) answers 01 03 04 hh ll hh ll + CRC, its
// byte count (4) in the third byte: 3 + 4 + 2 = 9 bytes.
std::optional<std::size_t> lineReplyLength(const Request& request,
                                           std::span<const std::uint8_t> head) {
    if (head.size() < 2) {
        return 0;
    }
    const std::uint8_t function = functionOf(request);
    if (head[1] == (function | kExceptionFlag)) {
        return kExceptionReplyBytes;
    }
    if (head[1] != function) {
        return std::nullopt;
    }
    switch (function) {
    case 0x01:
    case 0x02:
    case 0x03:
    case 0x04:
    case 0x0C:
    case 0x11:
    case 0x14:
    case 0x15:
    case 0x17:
        return head.size() < 3 ? 0 : 3 + std::size_t{head[2]} + kCrcBytes;
    case 0x05:
    case 0x06:
    case 0x0B:
    case 0x0F:
    case 0x10:
        return 8;
    case 0x07:
        return 5;
    case 0x08: // the echo of the request
        return 1 + request.pdu.size() + kCrcBytes;
    case 0x16:
        return 10;
    case 0x18: // a byte count of two bytes
        return head.size() < 4 ? 0 : 4 + std::size_t{head[2]} * 256 + head[3] + kCrcBytes;
    default:
        return std::nullopt;
    }
}

std::size_t longestLineReply(const Request& request) {
    // The count of a read is in the PDU's fourth and fifth bytes (03 00 28 00 02:
    // two registers, 5 + 4 bytes of reply).
    constexpr std::size_t kCountEnd = 5;
    constexpr std::size_t kRtuMaxFrame = 256;
    const std::size_t count = request.pdu.size() >= kCountEnd
                                  ? std::size_t{request.pdu[3]} * 256 + request.pdu[4]
                                  : kRtuMaxFrame;
    switch (functionOf(request)) {
    case 0x01:
    case 0x02:
        return std::min(kRtuMaxFrame, 5 + (count + 7) / 8);
    case 0x03:
    case 0x04:
        return std::min(kRtuMaxFrame, 5 + 2 * count);
    case 0x05:
    case 0x06:
    case 0x0B:
    case 0x0F:
    case 0x10:
        return 8;
    case 0x07:
        return 5;
    case 0x08:
        return 1 + request.pdu.size() + kCrcBytes;
    case 0x16:
        return 10;
    default:
        return kRtuMaxFrame;
    }
}

std::optional<ByteArray> answerFromLine(const Request& request,
                                        std::span<const std::uint8_t> replyBody) {
    if (replyBody.size() < 2 || replyBody.size() > kMbapMaxLength || replyBody[0] != request.unit) {
        return std::nullopt;
    }
    const std::optional<std::size_t> length = lineReplyLength(request, replyBody);
    const std::uint8_t function = functionOf(request);
    if (length ? *length != replyBody.size() + kCrcBytes
               : replyBody[1] != function && replyBody[1] != (function | kExceptionFlag)) {
        return std::nullopt;
    }
    return adu(request, replyBody.subspan(1));
}

ByteArray exceptionAnswer(const Request& request, std::uint8_t code) {
    const std::array<std::uint8_t, 2> pdu{
        static_cast<std::uint8_t>(functionOf(request) | kExceptionFlag), code};
    return adu(request, pdu);
}

ByteArray broadcastAnswer(const Request& request) {
    // A single-register or single-coil write's echo is its request; a multiple
    // write's, the function, the first address and the count.
    constexpr std::size_t kMultipleEcho = 5;
    switch (functionOf(request)) {
    case 0x05:
    case 0x06:
        return adu(request, request.pdu);
    case 0x0F:
    case 0x10:
        if (request.pdu.size() >= kMultipleEcho) {
            return adu(request, std::span(request.pdu).first(kMultipleEcho));
        }
        break;
    default:
        break;
    }
    return exceptionAnswer(request, kTargetSilent);
}

bool isWrite(const Request& request) {
    return std::find(kReads.begin(), kReads.end(), functionOf(request)) == kReads.end();
}

} // namespace serve::share
