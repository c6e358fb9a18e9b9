// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "link/NetworkLink.h"

#include "device/Requests.h"
#include "link/Fault.h"
#include "link/Transaction.h"
#include "modbus/FrameCodec.h"
#include "modbus/Mbap.h"

namespace links {

NetworkLink::NetworkLink(const NetworkPort& address, const Line& line,
                         std::chrono::milliseconds timeout, const Flag* stop,
                         std::chrono::milliseconds connectPatience, sockets::System& system,
                         GatewayLock locking)
    : FrameLink(NetworkPortName(address), line, timeout), address_(address),
      client_(address, port(), stop, sockets::resolve, connectPatience, system) {
    if (locking == GatewayLock::Held) {
        lock_.emplace(port());
    }
    connect();
}

void NetworkLink::connect() {
    client_.connect();
}

void NetworkLink::outOfStep(const std::string& why) {
    client_.disconnect();
    throw LinkError(Fault::PortLost, port() + " is out of step: it " + why +
                                         "; the connection is closed, the next request opens "
                                         "a new one");
}

ByteArray NetworkLink::wireFrame(const ByteArray& request) {
    const ByteArray rtu = AppendCrc(request);
    if (address_.framing == NetworkFraming::RtuOverTcp) {
        return rtu;
    }
    ++transaction_;
    return RtuToMbap(rtu, transaction_).value();
}

FrameLink::Outcome NetworkLink::transact(const ByteArray& request) {
    const int station = request.front();
    // A gateway may close a connection between requests: the request then goes
    // on a new one, once.
    bool reconnected = false;
    const auto reconnect = [&] {
        connect();
        reconnected = true;
    };
    if (!client_.connected()) {
        reconnect();
    } else {
        const TcpClient::Waiting waiting = client_.takeWaiting();
        show(FrameTap::Kind::Late, waiting.bytes);
        // A late reply is one frame at most; a peer with more to say unasked is
        // talking to someone else, or flooding, and no reply can be told on its stream.
        if (waiting.more) {
            outOfStep("sent more than a reply's worth (" + std::to_string(kMaxFrameBytes) +
                      " bytes) unasked");
        }
        if (waiting.closed) {
            reconnect();
        }
    }
    const ByteArray wire = wireFrame(request);
    TcpClient::TimePoint deadline;
    const auto send = [&] {
        deadline = client_.now() + timeout();
        show(FrameTap::Kind::Sent, wire);
        return client_.send(wire, deadline);
    };
    // A close that beat the request to the gateway shows as a refused send or as
    // an end of stream before any reply.
    bool sent = send();
    if (!sent && !reconnected) {
        reconnect();
        sent = send();
    }
    if (!sent) {
        client_.disconnect();
        throw LinkError(Fault::PortLost, port() + " closed the connection");
    }
    ByteArray stream;
    // What came in this request's time: more than a reply's worth with no reply in
    // it is a stream in the hands of someone else.
    std::size_t received = 0;
    while (true) {
        const std::size_t before = stream.size();
        switch (client_.receive(stream, deadline)) {
        case TcpClient::Received::Data:
            received += stream.size() - before;
            if (auto reply = takeReply(station, stream)) {
                return *reply;
            }
            break;
        case TcpClient::Received::Closed:
            if (stream.empty() && !reconnected) {
                reconnect();
                if (send()) {
                    break;
                }
            }
            client_.disconnect();
            if (stream.empty()) {
                throw LinkError(Fault::PortLost, port() + " closed the connection without a reply");
            }
            show(FrameTap::Kind::Received, stream, "cut short: the connection closed");
            return garbled(station, "the connection closed in the middle of the reply");
        case TcpClient::Received::TimedOut:
            if (received > kMaxFrameBytes) {
                show(FrameTap::Kind::Received, stream, "incomplete");
                outOfStep("sent " + std::to_string(received) + " bytes in " +
                          std::to_string(timeout().count()) +
                          " ms, none of them this request's reply");
            }
            if (!stream.empty()) {
                show(FrameTap::Kind::Received, stream, "incomplete");
                return garbled(station, "an incomplete reply");
            }
            return silence(station);
        }
    }
}

std::optional<FrameLink::Outcome> NetworkLink::takeReply(int station, ByteArray& stream) {
    return address_.framing == NetworkFraming::RtuOverTcp ? takeRtuReply(station, stream)
                                                          : takeMbapReply(station, stream);
}

std::optional<FrameLink::Outcome> NetworkLink::takeRtuReply(int station, ByteArray& stream) {
    for (;;) {
        const std::size_t length = rtuReplyLength(stream);
        if (length == 0 || stream.size() < length) {
            return std::nullopt;
        }
        const std::span<const std::uint8_t> bytes(stream);
        const std::span<const std::uint8_t> frame = bytes.first(length);
        // A whole frame from another station is a reply that came after its own
        // time-out, and so after this request went out: shown as late, and this
        // station's reply is still awaited while its time lasts. Taken for this one's,
        // it failed this station, and each later station of the round took the one
        // before's reply in turn (the rig: one late reply, 98 stations down).
        if (station != device::kBroadcastStation && frame[0] != station &&
            CheckCRC(frame, static_cast<int>(length))) {
            show(FrameTap::Kind::Late, frame);
            stream.erase(stream.begin(), stream.begin() + static_cast<std::ptrdiff_t>(length));
            continue;
        }
        Outcome reply = rtuReply(station, frame);
        // Whatever follows the reply is no part of it.
        show(FrameTap::Kind::Late, bytes.subspan(length));
        return reply;
    }
}

std::optional<FrameLink::Outcome> NetworkLink::takeMbapReply(int station, ByteArray& stream) {
    while (true) {
        const MbapCut cut = CutMbap(stream);
        if (cut.kind == MbapCut::Kind::Incomplete) {
            return std::nullopt;
        }
        if (cut.kind == MbapCut::Kind::Garbage) {
            // Out of step: no later byte can be trusted to start a frame.
            show(FrameTap::Kind::Received, stream, "not a Modbus TCP frame");
            client_.disconnect();
            return garbled(station, "not a Modbus TCP frame");
        }
        const std::span<const std::uint8_t> bytes(stream);
        const auto adu = bytes.first(cut.bytes);
        if (MbapTransaction(adu) != transaction_) {
            // The late answer to an earlier request.
            show(FrameTap::Kind::Received, adu, "another transaction, dropped");
            stream.erase(stream.begin(), stream.begin() + static_cast<long>(cut.bytes));
            continue;
        }
        show(FrameTap::Kind::Received, adu);
        show(FrameTap::Kind::Late, bytes.subspan(cut.bytes));
        return ByteArray(adu.begin() + kMbapHeaderBytes - 1, adu.end());
    }
}

} // namespace links
