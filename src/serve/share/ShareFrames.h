// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "modbus/ByteArray.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

// What a line's share takes from a Modbus TCP client and gives back: the client's
// ADU becomes the RTU frame that goes onto the line as it came (any function), and
// the line's reply, once it fits the request, the ADU the client reads, under the
// client's transaction id.
namespace serve::share {

// The gateway exceptions, where the line itself cannot answer.
inline constexpr std::uint8_t kIllegalFunction = 0x01; // a write to a read-only share
inline constexpr std::uint8_t kPathUnavailable = 0x0A; // port down, or no room in the queue
inline constexpr std::uint8_t kTargetSilent = 0x0B;    // no valid reply within the time-out

// One request of a client.
struct Request {
    std::uint16_t transaction = 0;
    std::uint8_t unit = 0; // the station; 0 is the broadcast
    ByteArray pdu;         // the function code first
    bool operator==(const Request&) const = default;
};

// The first request in what a client has sent. Garbage (a protocol id other than
// 0, a length past one ADU's 260 bytes) closes the connection: nothing after it
// can be trusted to start a frame.
struct Taken {
    enum class Kind { Incomplete, Request, Garbage };
    Kind kind = Kind::Incomplete;
    std::size_t bytes = 0; // taken from the front of the stream
    Request request;
};
Taken takeRequest(std::span<const std::uint8_t> stream);

// The request as the link takes it: unit and PDU, the link adding the CRC.
ByteArray lineBody(const Request& request);

// How many bytes the line's reply to `request` takes, CRC included, from its first
// bytes: 0 while too few have come to say; nothing for a function whose reply
// only the line's silence ends (0x2B, and any the share does not know).
std::optional<std::size_t> lineReplyLength(const Request& request,
                                           std::span<const std::uint8_t> head);
// The most that reply may take, CRC included: what a turn between rounds allows for.
std::size_t longestLineReply(const Request& request);

// The line's reply body (its CRC checked and taken off by the link) for the
// client, or nothing when it does not fit the request: station, function (or its
// exception), length. A reply that does not fit is answered as none
// (kTargetSilent), since it may be another station's.
std::optional<ByteArray> answerFromLine(const Request& request,
                                        std::span<const std::uint8_t> replyBody);

ByteArray exceptionAnswer(const Request& request, std::uint8_t code);

// What the client of a broadcast reads, no station answering one: a write is
// answered with the echo a single station gives; anything else with kTargetSilent.
ByteArray broadcastAnswer(const Request& request);

// Whether the request changes a station: its write log and read_only.
bool isWrite(const Request& request);

} // namespace serve::share
