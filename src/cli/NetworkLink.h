#pragma once

#include "cli/FrameLink.h"
#include "cli/TcpSocket.h"
#include "modbus/NetworkPort.h"

#include <chrono>
#include <memory>
#include <optional>

namespace cli {

// How long a gateway may take to accept the connection: past Linux's first
// retransmission of a lost SYN (1 s) and its second (3 s after the first try), so
// that one lost packet on a plant network does not fail a run.
inline constexpr std::chrono::milliseconds kConnectTimeout{3500};

// A line behind a network gateway, on a socket of our own: Modbus TCP (the
// station address as unit id, each request its own transaction id, and a reply to
// another transaction dropped while the wait goes on) or RTU frames over TCP (cut
// by their announced length, their CRC checked). libmodbus's TCP backend would fail
// a request on a stray transaction id, and has no RTU over a socket.
class NetworkLink : public FrameLink {
public:
    // Connects at once, and again when needed, each time waiting at most
    // `connectPatience`; throws Failure (Port) with the reason when it cannot.
    NetworkLink(const NetworkPort& address, const Line& line, std::chrono::milliseconds timeout,
                std::chrono::milliseconds connectPatience = kConnectTimeout);

protected:
    Outcome transact(const ByteArray& request) override;

private:
    void connect();
    // The request as it goes on the stream.
    ByteArray wireFrame(const ByteArray& request);
    // The reply to the request underway once the stream holds it whole, each frame
    // shown as it is taken off the stream.
    std::optional<Outcome> takeReply(int station, ByteArray& stream);
    std::optional<Outcome> takeRtuReply(int station, ByteArray& stream);
    std::optional<Outcome> takeMbapReply(int station, ByteArray& stream);

    NetworkPort address_;
    std::chrono::milliseconds connectPatience_;
    std::unique_ptr<TcpSocket> socket_;
    std::uint16_t transaction_ = 0;
};

} // namespace cli
