// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "platform/TcpSerialLibrary.h"

#include "link/Fault.h"
#include "modbus/Mbap.h"
#include "platform/SerialCodes.h"

#include <algorithm>
#include <span>

namespace {

using SteadyClock = std::chrono::steady_clock;

// As for a serial port: what a chattering gateway can pile up between two polls.
constexpr std::size_t kReadBufferBytes = 64 * 1024;

} // namespace

TcpSerialLibrary::Link::Link(const NetworkPort& address, const links::Resolver& resolver)
    : address(address), lock(NetworkPortName(address)),
      client(address, NetworkPortName(address), nullptr, resolver) {}

TcpSerialLibrary::TcpSerialLibrary(PortMap map, links::Resolver resolver)
    : map_(std::move(map)), resolver_(std::move(resolver)) {}

TcpSerialLibrary::~TcpSerialLibrary() = default;

TcpSerialLibrary::Link* TcpSerialLibrary::find(int port) {
    auto it = links_.find(port);
    return it == links_.end() ? nullptr : it->second.get();
}

int TcpSerialLibrary::sio_open(int port) {
    const auto parsed = ParseNetworkPort(map_.device(port).toStdString());
    const auto* address = std::get_if<NetworkPort>(&parsed);
    if (!address) {
        const auto* error = std::get_if<PortNameError>(&parsed);
        lastError_ = error ? QString::fromStdString(error->message)
                           : QStringLiteral("COM%1 names no network port").arg(port);
        return kBadPort;
    }
    if (links_.contains(port)) {
        return kConnectFailed;
    }
    std::unique_ptr<Link> link;
    try {
        link = std::make_unique<Link>(*address, resolver_);
    } catch (const links::LinkError& error) {
        lastError_ = QString::fromStdString(error.what());
        return kConnectFailed;
    }
    if (!connect(*link)) {
        return kConnectFailed;
    }
    links_.emplace(port, std::move(link));
    return 0;
}

bool TcpSerialLibrary::connect(Link& link) {
    try {
        link.client.connect();
    } catch (const links::LinkError& error) {
        lastError_ = QString::fromStdString(error.what());
        return false;
    }
    lastError_.clear();
    return true;
}

int TcpSerialLibrary::sio_close(int port) {
    return links_.erase(port) == 1 ? 0 : kNotOpen;
}

int TcpSerialLibrary::sio_ioctl(int port, int baudCode, int /*mode*/) {
    Link* link = find(port);
    if (!link) {
        return kNotOpen;
    }
    // Parity and stop bits belong to the gateway's serial side; only the rate is
    // kept, for the timing.
    if (baudCode < 0 || baudCode >= static_cast<int>(serialcodes::kBaudRates.size())) {
        return kBadParameter;
    }
    link->baud = serialcodes::kBaudRates[static_cast<std::size_t>(baudCode)];
    return 0;
}

int TcpSerialLibrary::sio_flowctrl(int port, int /*mode*/) {
    return find(port) ? 0 : kNotOpen;
}

int TcpSerialLibrary::sio_DTR(int port, int /*value*/) {
    return find(port) ? 0 : kNotOpen;
}

int TcpSerialLibrary::sio_RTS(int port, int /*value*/) {
    return find(port) ? 0 : kNotOpen;
}

int TcpSerialLibrary::sio_getbaud(int port) {
    const Link* link = find(port);
    return link ? link->baud : kNotOpen;
}

int TcpSerialLibrary::sio_SetWriteTimeouts(int port, int timeoutMs) {
    Link* link = find(port);
    if (!link) {
        return kNotOpen;
    }
    link->writeTimeoutMs = timeoutMs;
    return 0;
}

int TcpSerialLibrary::sio_GetWriteTimeouts(int port, std::int32_t& timeoutMs) {
    const Link* link = find(port);
    if (!link) {
        return kNotOpen;
    }
    timeoutMs = link->writeTimeoutMs;
    return 0;
}

int TcpSerialLibrary::sio_write(int port, const std::uint8_t* buf, int len) {
    Link* link = find(port);
    if (!link || len < 0) {
        return kNotOpen;
    }
    const std::span frame(buf, static_cast<std::size_t>(len));
    ByteArray out;
    if (link->address.framing == NetworkFraming::ModbusTcp) {
        const std::uint16_t transaction = link->transaction + 1;
        std::optional<ByteArray> adu = RtuToMbap(frame, transaction);
        if (!adu) {
            return kBadParameter;
        }
        link->transaction = transaction;
        // From here on a reply to an earlier request, even one already on its way, is
        // stale: the caller has given up on it.
        link->awaited = transaction;
        out = std::move(*adu);
    } else {
        out.assign(frame.begin(), frame.end());
    }
    take(*link);
    // A gateway may close an idle connection; the request is worth one new one.
    if (!link->client.connected()) {
        link->stream.clear();
        if (!connect(*link)) {
            return kWriteFailed;
        }
    }
    try {
        const auto deadline = SteadyClock::now() + std::chrono::milliseconds(link->writeTimeoutMs);
        if (!link->client.send(out, deadline)) {
            link->client.disconnect();
            return kWriteFailed;
        }
    } catch (const links::LinkError& error) {
        lastError_ = QString::fromStdString(error.what());
        link->client.disconnect();
        return kWriteTimedOut;
    }
    return len;
}

int TcpSerialLibrary::sio_read(int port, std::uint8_t* buf, int len) {
    Link* link = find(port);
    if (!link || len <= 0) {
        return kNotOpen;
    }
    take(*link);
    const auto count = std::min(link->inbox.size(), static_cast<std::size_t>(len));
    std::copy_n(link->inbox.begin(), count, buf);
    link->inbox.erase(link->inbox.begin(),
                      link->inbox.begin() + static_cast<std::ptrdiff_t>(count));
    return static_cast<int>(count);
}

void TcpSerialLibrary::take(Link& link) {
    if (!link.client.connected()) {
        return;
    }
    // The bytes before a close are still the reply: they come with the close.
    const links::TcpClient::Waiting waiting = link.client.takeWaiting();
    ByteArray& into = link.address.framing == NetworkFraming::ModbusTcp ? link.stream : link.inbox;
    const std::size_t room = kReadBufferBytes - std::min(into.size(), kReadBufferBytes);
    into.insert(into.end(), waiting.bytes.begin(),
                waiting.bytes.begin() +
                    static_cast<std::ptrdiff_t>(std::min(room, waiting.bytes.size())));
    if (link.address.framing == NetworkFraming::ModbusTcp) {
        cut(link);
    }
}

void TcpSerialLibrary::cut(Link& link) {
    for (;;) {
        const MbapCut cut = CutMbap(link.stream);
        if (cut.kind == MbapCut::Kind::Incomplete) {
            return;
        }
        if (cut.kind == MbapCut::Kind::Garbage) {
            // The stream has lost its framing and cannot find it again: the next
            // write starts a new connection.
            link.stream.clear();
            link.client.disconnect();
            return;
        }
        const std::span adu(link.stream.data(), cut.bytes);
        // A late reply to an earlier request, or another client's, is not this one's.
        if (link.awaited == MbapTransaction(adu)) {
            const ByteArray frame = MbapToRtu(adu);
            link.inbox.insert(link.inbox.end(), frame.begin(), frame.end());
        }
        link.stream.erase(link.stream.begin(),
                          link.stream.begin() + static_cast<std::ptrdiff_t>(cut.bytes));
    }
}
