// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "serve/share/ShareTurns.h"

#include "modbus/Mbap.h"

#include <cstdio>

namespace serve::share {

namespace {

std::string word(std::uint16_t value) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%04X", value);
    return text;
}

std::uint16_t wordAt(const ByteArray& pdu, std::size_t at) {
    return static_cast<std::uint16_t>(pdu[at] << 8 | pdu[at + 1]);
}

// "registers 0x0028..0x002B", or the one where the count is 1.
std::string span(const char* what, std::uint16_t first, std::uint16_t count) {
    if (count <= 1) {
        return std::string(what) + " " + word(first);
    }
    return std::string(what) + "s " + word(first) + ".." +
           word(static_cast<std::uint16_t>(first + count - 1));
}

} // namespace

std::string writeTarget(const Request& request) {
    const ByteArray& pdu = request.pdu;
    const std::uint8_t function = pdu.empty() ? 0 : pdu.front();
    if (pdu.size() >= 5) {
        switch (function) {
        case 0x05:
            return "coil " + word(wordAt(pdu, 1)) + (pdu[3] == 0xFF ? " on" : " off");
        case 0x06:
            return "register " + word(wordAt(pdu, 1)) + " = " + std::to_string(wordAt(pdu, 3));
        case 0x0F:
            return span("coil", wordAt(pdu, 1), wordAt(pdu, 3));
        case 0x10:
            return span("register", wordAt(pdu, 1), wordAt(pdu, 3));
        case 0x16:
            return "register " + word(wordAt(pdu, 1)) + " under a mask";
        case 0x17:
            if (pdu.size() >= 9) {
                return span("register", wordAt(pdu, 5), wordAt(pdu, 7));
            }
            break;
        default:
            break;
        }
    }
    char text[16];
    std::snprintf(text, sizeof text, "function 0x%02X", function);
    return text;
}

ShareTurns::ShareTurns(std::string line, ShareQueue& queue, Answer answer, WriteLog log,
                       ShareCounters* counters)
    : line_(std::move(line)), queue_(queue), answer_(std::move(answer)), log_(std::move(log)),
      counters_(counters) {}

void ShareTurns::finish(const Queued& queued, const ForwardResult* result, Clock::TimePoint began) {
    const Request& request = queued.request;
    const auto count = [&](const char* outcome) {
        if (counters_ != nullptr) {
            counters_->count(queued.peer, outcome);
            counters_->waited(began - queued.since);
        }
    };
    const auto* failure = result != nullptr ? std::get_if<ReadFailure>(result) : nullptr;
    if (result == nullptr || (failure != nullptr && failure->reason == FailureReason::Port)) {
        count(kUnavailable);
        answer_(queued.client, exceptionAnswer(request, kPathUnavailable));
        return;
    }
    std::optional<ByteArray> answer;
    if (request.unit == 0 && (isWrite(request) || failure != nullptr)) {
        // Sent: every station on the line took it, none answers.
        answer = broadcastAnswer(request);
    } else if (failure == nullptr) {
        // A broadcast read is answered too, from address 0, by the one module
        // there: tmctl find's probe.
        answer = answerFromLine(request, std::get<ByteArray>(*result));
    }
    if (!answer) {
        count(kSilent);
        answer_(queued.client, exceptionAnswer(request, kTargetSilent));
        return;
    }
    // An exception is the station refusing: nothing written.
    const bool refused = answer->size() > kMbapHeaderBytes && ((*answer)[7] & 0x80) != 0;
    count(refused ? kRefusedByStation : kAnswered);
    if (isWrite(request) && !refused) {
        log_("line " + line_ + ": share client " + queued.peer + " wrote " +
             (request.unit == 0 ? std::string("every station (broadcast)")
                                : "station " + std::to_string(request.unit)) +
             ": " + writeTarget(request));
    }
    answer_(queued.client, std::move(*answer));
}

} // namespace serve::share
