#include "platform/TcpSerialLibrary.h"

#include "modbus/Mbap.h"
#include "platform/SerialCodes.h"

#include <QHostAddress>
#include <QTcpSocket>

#include <future>
#include <netdb.h>
#include <span>
#include <sys/socket.h>
#include <thread>
#include <vector>

namespace {

using SteadyClock = std::chrono::steady_clock;

// As for a serial port: what a chattering gateway can pile up between two polls.
constexpr qint64 kReadBufferBytes = 64 * 1024;

struct Lookup {
    std::vector<QHostAddress> addresses;
    QString error;
};

// The resolver may wait on name servers far longer than an open may block, so it runs
// on a thread of its own and is awaited only until `wait` has passed; a late answer is
// left to that thread.
std::optional<Lookup> LookUpWithin(const std::string& host, std::chrono::milliseconds wait) {
    auto promise = std::make_shared<std::promise<Lookup>>();
    std::future<Lookup> answer = promise->get_future();
    std::thread([promise, host] {
        addrinfo hints{};
        hints.ai_family = AF_UNSPEC;
        hints.ai_socktype = SOCK_STREAM;
        addrinfo* found = nullptr;
        Lookup lookup;
        if (const int error = ::getaddrinfo(host.c_str(), nullptr, &hints, &found)) {
            lookup.error = QString::fromLocal8Bit(::gai_strerror(error));
        } else {
            for (const addrinfo* each = found; each; each = each->ai_next) {
                lookup.addresses.emplace_back(each->ai_addr);
            }
            ::freeaddrinfo(found);
        }
        promise->set_value(std::move(lookup));
    }).detach();
    if (answer.wait_for(wait) != std::future_status::ready) {
        return std::nullopt;
    }
    return answer.get();
}

int MillisecondsLeft(SteadyClock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SteadyClock::now());
    return static_cast<int>(std::max<std::chrono::milliseconds::rep>(left.count(), 0));
}

} // namespace

TcpSerialLibrary::TcpSerialLibrary(PortMap map, QObject* parent)
    : QObject(parent), map_(std::move(map)) {}

TcpSerialLibrary::~TcpSerialLibrary() = default;

TcpSerialLibrary::Link* TcpSerialLibrary::find(int port) {
    auto it = links_.find(port);
    return it == links_.end() ? nullptr : &it->second;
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
    const auto [it, added] = links_.try_emplace(port);
    if (!added) {
        return kConnectFailed;
    }
    it->second.address = *address;
    if (!connectTo(it->second)) {
        links_.erase(it);
        return kConnectFailed;
    }
    return 0;
}

bool TcpSerialLibrary::connectTo(Link& link) {
    const auto deadline = SteadyClock::now() + kConnectWait;
    const QString host = QString::fromStdString(link.address.host);
    std::vector<QHostAddress> addresses;
    if (QHostAddress literal; literal.setAddress(host)) {
        addresses.push_back(literal);
    } else {
        const std::optional<Lookup> lookup = LookUpWithin(link.address.host, kConnectWait);
        if (!lookup) {
            lastError_ = QStringLiteral("%1: no answer from the name service").arg(host);
            return false;
        }
        if (lookup->addresses.empty()) {
            lastError_ = QStringLiteral("%1: %2").arg(host, lookup->error);
            return false;
        }
        addresses = lookup->addresses;
    }
    lastError_ = QStringLiteral("%1: no connection within %2 ms")
                     .arg(host)
                     .arg(std::chrono::milliseconds(kConnectWait).count());
    for (const QHostAddress& each : addresses) {
        auto socket = std::make_unique<QTcpSocket>();
        socket->setReadBufferSize(kReadBufferBytes);
        socket->connectToHost(each, link.address.port);
        if (!socket->waitForConnected(MillisecondsLeft(deadline))) {
            if (socket->error() != QAbstractSocket::SocketTimeoutError) {
                lastError_ = QStringLiteral("%1: %2").arg(host, socket->errorString());
            }
            continue;
        }
        // A request is one small write: it goes at once, not when Nagle sees fit.
        socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        // The bytes before a close are still the reply: kept before the socket drops them.
        QTcpSocket* raw = socket.get();
        connect(raw, &QTcpSocket::readChannelFinished, this, [this, raw, &link] {
            if (link.socket.get() == raw) {
                take(link);
            }
        });
        link.socket = std::move(socket);
        lastError_.clear();
        return true;
    }
    return false;
}

int TcpSerialLibrary::sio_close(int port) {
    auto it = links_.find(port);
    if (it == links_.end()) {
        return kNotOpen;
    }
    std::unique_ptr<QTcpSocket> socket = std::move(it->second.socket);
    links_.erase(it);
    if (socket) {
        socket->disconnect(this);
        socket->abort();
    }
    return 0;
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
    QByteArray out;
    if (link->address.framing == NetworkFraming::ModbusTcp) {
        const std::uint16_t transaction = link->transaction + 1;
        const std::optional<ByteArray> adu = RtuToMbap(frame, transaction);
        if (!adu) {
            return kBadParameter;
        }
        link->transaction = transaction;
        // From here on a reply to an earlier request, even one already on its way, is
        // stale: the caller has given up on it.
        link->awaited = transaction;
        out = QByteArray(reinterpret_cast<const char*>(adu->data()),
                         static_cast<qsizetype>(adu->size()));
    } else {
        out = QByteArray(reinterpret_cast<const char*>(buf), len);
    }
    take(*link);
    // A gateway may close an idle connection; the request is worth one new one.
    if (!link->socket || link->socket->state() != QAbstractSocket::ConnectedState) {
        link->stream.clear();
        if (!connectTo(*link)) {
            return kWriteFailed;
        }
    }
    QTcpSocket& socket = *link->socket;
    if (socket.write(out) != out.size()) {
        return kWriteFailed;
    }
    while (socket.bytesToWrite() > 0) {
        if (!socket.waitForBytesWritten(link->writeTimeoutMs)) {
            return kWriteTimedOut;
        }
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
    QTcpSocket* socket = link.socket.get();
    if (!socket || !socket->isOpen()) {
        return;
    }
    // Without waiting for the event loop's notifier, so that a poll sees every byte
    // that has arrived by its tick (and a close that came with them).
    if (socket->state() == QAbstractSocket::ConnectedState) {
        socket->waitForReadyRead(0);
    }
    ByteArray& into = link.address.framing == NetworkFraming::ModbusTcp ? link.stream : link.inbox;
    const qint64 room = kReadBufferBytes - static_cast<qint64>(into.size());
    const QByteArray bytes = socket->read(std::max<qint64>(room, 0));
    into.insert(into.end(), bytes.begin(), bytes.end());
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
            link.socket->abort();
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
