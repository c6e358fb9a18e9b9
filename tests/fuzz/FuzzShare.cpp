// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

// A share client's byte stream taken apart as the server takes it, one request
// at a time from its front, and each request's answers made as the line's turn
// makes them, the rest of the input standing in for the line's reply. Whatever the
// client sends, nothing taken is more than one ADU (260 bytes) or more than came,
// every answer is an ADU under the request's transaction id, and no answer is
// longer than an ADU.
#include "modbus/Mbap.h"
#include "serve/share/ShareFrames.h"
#include "serve/share/ShareTurns.h"

#include <cstdlib>
#include <span>

namespace {

void checkAdu(const ByteArray& adu, const serve::share::Request& request) {
    if (adu.size() < kMbapHeaderBytes + 1 || adu.size() > kMbapHeaderBytes + kMbapMaxLength - 1 ||
        MbapTransaction(adu) != request.transaction || adu[6] != request.unit ||
        static_cast<std::size_t>(adu[4] << 8 | adu[5]) != adu.size() - 6) {
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace serve::share;
    std::span<const std::uint8_t> stream(data, size);
    while (!stream.empty()) {
        const Taken taken = takeRequest(stream);
        if (taken.kind != Taken::Kind::Request) {
            break;
        }
        if (taken.bytes == 0 || taken.bytes > stream.size() || taken.bytes > 260) {
            std::abort();
        }
        stream = stream.subspan(taken.bytes);
        const Request& request = taken.request;
        const ByteArray body = lineBody(request);
        if (body.size() != 1 + request.pdu.size() || longestLineReply(request) > 256) {
            std::abort();
        }
        const auto reply = stream.first(std::min<std::size_t>(stream.size(), 300));
        static_cast<void>(lineReplyLength(request, reply));
        if (const auto answer = answerFromLine(request, reply)) {
            checkAdu(*answer, request);
        }
        for (const std::uint8_t code : {kIllegalFunction, kPathUnavailable, kTargetSilent}) {
            checkAdu(exceptionAnswer(request, code), request);
        }
        checkAdu(broadcastAnswer(request), request);
        if (isWrite(request) && writeTarget(request).empty()) {
            std::abort();
        }
    }
    return 0;
}
