#pragma once

#include "modbus/ByteArray.h"
#include "modbus/NetworkPort.h"
#include "platform/PortMap.h"
#include "platform/SerialLibrary.h"

#include <QObject>
#include <QString>

#include <chrono>
#include <map>
#include <memory>
#include <optional>

class QTcpSocket;

// The serial library for port numbers that the port map names as network ports
// ("tcp://HOST[:PORT]", "rtu+tcp://HOST:PORT"): one TCP connection to a gateway per
// open port. The caller keeps speaking RTU: for Modbus TCP each frame written goes
// out as an ADU of a new transaction, and a reply comes back as an RTU frame with
// its CRC made here (TCP has checked the bytes) or not at all when its transaction
// is another's. The line settings only set the pace: sio_getbaud gives back the
// rate last set, so that reply timers follow the gateway's serial side.
class TcpSerialLibrary : public QObject, public SerialLibrary {
    Q_OBJECT
public:
    // How long an open, or a write's reconnect, waits for the gateway. A refusal or an
    // unknown name fails at once; this bounds a host that does not answer, while the
    // window waits as for a serial open. Linux sends the first SYN again after 1 s, so
    // one lost SYN still connects; a gateway on a site network or a tunnel answers in
    // well under the remaining half second.
    static constexpr std::chrono::milliseconds kConnectWait{1500};

    explicit TcpSerialLibrary(PortMap map, QObject* parent = nullptr);
    ~TcpSerialLibrary() override;

    void setPortMap(PortMap map) { map_ = std::move(map); }

    int sio_open(int port) override;
    int sio_close(int port) override;
    int sio_ioctl(int port, int baudCode, int mode) override;
    int sio_flowctrl(int port, int mode) override;
    int sio_DTR(int port, int value) override;
    int sio_RTS(int port, int value) override;
    int sio_getbaud(int port) override;
    int sio_SetWriteTimeouts(int port, int timeoutMs) override;
    int sio_GetWriteTimeouts(int port, std::int32_t& timeoutMs) override;
    int sio_write(int port, const std::uint8_t* buf, int len) override;
    int sio_read(int port, std::uint8_t* buf, int len) override;

    // Why the last open or reconnect failed: the resolver's or the socket's words.
    const QString& lastError() const { return lastError_; }

    static constexpr int kBadPort = -1;
    static constexpr int kConnectFailed = -2;
    static constexpr int kNotOpen = -3;
    static constexpr int kBadParameter = -4;
    static constexpr int kWriteFailed = -5;
    static constexpr int kWriteTimedOut = -6;

private:
    struct Link {
        NetworkPort address;
        std::unique_ptr<QTcpSocket> socket;
        int baud = 9600;
        int writeTimeoutMs = 500;
        std::uint16_t transaction = 0;
        // The transaction whose reply is awaited; none before the first write.
        std::optional<std::uint16_t> awaited;
        ByteArray stream; // Modbus TCP bytes not yet a whole ADU
        ByteArray inbox;  // RTU bytes for sio_read
    };

    Link* find(int port);
    bool connectTo(Link& link);
    // Moves what the socket holds into the link's buffers, noticing a close.
    void take(Link& link);
    void cut(Link& link);

    PortMap map_;
    std::map<int, Link> links_;
    QString lastError_;
};
