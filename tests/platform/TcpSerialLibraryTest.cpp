// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "platform/TcpSerialLibrary.h"
#include "platform/RoutedSerialLibrary.h"

#include "modbus/FrameCodec.h"
#include "modbus/Mbap.h"
#include "support/EventLoop.h"
#include "support/Pty.h"

#include <QTcpServer>
#include <QTcpSocket>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace std::chrono_literals;

namespace {

constexpr int kPort = 5;
constexpr auto kPatience = 2000ms;

QByteArray Bytes(const ByteArray& bytes) {
    return QByteArray(reinterpret_cast<const char*>(bytes.data()),
                      static_cast<qsizetype>(bytes.size()));
}

// A gateway on the loopback address: records what each connection receives and
// answers as the test says.
class FakeGateway : public QObject {
public:
    FakeGateway() {
        server.listen(QHostAddress::LocalHost, 0);
        connect(&server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* client = server.nextPendingConnection()) {
                clients.push_back(client);
                received.emplace_back();
                const std::size_t index = received.size() - 1;
                connect(client, &QTcpSocket::readyRead, this,
                        [this, client, index] { received[index] += client->readAll(); });
            }
        });
    }

    QString name(const char* scheme) const {
        return QStringLiteral("%1://127.0.0.1:%2")
            .arg(QLatin1String(scheme))
            .arg(server.serverPort());
    }

    // Until connection `index` has received `count` bytes.
    bool awaitBytes(std::size_t index, qsizetype count) {
        return RunEventsUntil(
            [&] { return received.size() > index && received[index].size() >= count; }, kPatience);
    }

    void send(std::size_t index, const QByteArray& bytes) {
        clients.at(index)->write(bytes);
        clients.at(index)->flush();
    }

    QTcpServer server;
    std::vector<QTcpSocket*> clients;
    std::vector<QByteArray> received;
};

class TcpSerialLibraryTest : public testing::Test {
protected:
    void openAs(const char* scheme) {
        ASSERT_TRUE(gateway.server.isListening());
        library = std::make_unique<TcpSerialLibrary>(PortMap({{kPort, gateway.name(scheme)}}));
        ASSERT_EQ(library->sio_open(kPort), 0) << library->lastError().toStdString();
    }

    int write(const ByteArray& frame) {
        return library->sio_write(kPort, frame.data(), static_cast<int>(frame.size()));
    }

    // What the console's polls gather while the event loop runs, up to `expected` bytes.
    ByteArray readAvailable(std::size_t expected, std::chrono::milliseconds patience = kPatience) {
        ByteArray got;
        RunEventsUntil(
            [&] {
                std::uint8_t chunk[1024];
                const int n = library->sio_read(kPort, chunk, sizeof chunk);
                if (n > 0) {
                    got.insert(got.end(), chunk, chunk + n);
                }
                return got.size() >= expected;
            },
            patience);
        return got;
    }

    FakeGateway gateway;
    std::unique_ptr<TcpSerialLibrary> library;
};

const ByteArray kRequest = AppendCrc({0x01, 0x03, 0x00, 0x28, 0x00, 0x04});
const ByteArray kReply =
    AppendCrc({0x01, 0x03, 0x08, 0x00, 0xFD, 0xFF, 0xF1, 0x00, 0x00, 0x03, 0xE8});

QByteArray ReplyAdu(std::uint16_t transaction) {
    return Bytes(*RtuToMbap(kReply, transaction));
}

TEST_F(TcpSerialLibraryTest, RtuOverTcpPassesTheFramesAsTheyAre) {
    openAs("rtu+tcp");
    EXPECT_EQ(write(kRequest), static_cast<int>(kRequest.size()));
    ASSERT_TRUE(gateway.awaitBytes(0, 8));
    EXPECT_EQ(gateway.received[0], Bytes(kRequest));
    const QByteArray reply = Bytes(kReply);
    gateway.send(0, reply.left(5));
    gateway.send(0, reply.mid(5));
    EXPECT_EQ(readAvailable(kReply.size()), kReply);
}

TEST_F(TcpSerialLibraryTest, ModbusTcpWrapsEachFrameInANewTransactionAndUnwrapsItsReply) {
    openAs("tcp");
    ASSERT_EQ(write(kRequest), static_cast<int>(kRequest.size()));
    ASSERT_TRUE(gateway.awaitBytes(0, 12));
    EXPECT_EQ(gateway.received[0], Bytes(*RtuToMbap(kRequest, 1)));
    // A late reply to another transaction first: dropped, never taken for this one's.
    gateway.send(0, ReplyAdu(0x7777) + ReplyAdu(1));
    EXPECT_EQ(readAvailable(kReply.size() * 2, 300ms), kReply) << "the CRC is made afresh";

    // The first reply once more, arrived but not yet read when the next request goes:
    // stale from that moment.
    gateway.send(0, ReplyAdu(1));
    RunEventsFor(50ms);
    ASSERT_EQ(write(kRequest), static_cast<int>(kRequest.size()));
    ASSERT_TRUE(gateway.awaitBytes(0, 24));
    EXPECT_EQ(gateway.received[0].mid(12), Bytes(*RtuToMbap(kRequest, 2)));
    // The ADU may come in pieces.
    const QByteArray answer = ReplyAdu(1) + ReplyAdu(2);
    gateway.send(0, answer.left(20));
    gateway.send(0, answer.mid(20));
    EXPECT_EQ(readAvailable(kReply.size() * 2, 300ms), kReply);
}

TEST_F(TcpSerialLibraryTest, ModbusTcpStreamOutOfStepIsDroppedAndTheNextWriteConnectsAgain) {
    openAs("tcp");
    ASSERT_EQ(write(kRequest), static_cast<int>(kRequest.size()));
    ASSERT_TRUE(gateway.awaitBytes(0, 12));
    gateway.send(0, QByteArray("HTTP/1.1 400 Bad Request\r\n\r\n"));
    EXPECT_TRUE(readAvailable(1, 300ms).empty());
    ASSERT_EQ(write(kRequest), static_cast<int>(kRequest.size()));
    ASSERT_TRUE(gateway.awaitBytes(1, 12));
}

TEST_F(TcpSerialLibraryTest, GatewayThatClosedBetweenRequestsIsConnectedAgainOnce) {
    openAs("rtu+tcp");
    ASSERT_EQ(write(kRequest), static_cast<int>(kRequest.size()));
    ASSERT_TRUE(gateway.awaitBytes(0, 8));
    // The reply, then the gateway's close: the reply still reaches the reader.
    gateway.send(0, Bytes(kReply));
    gateway.clients[0]->disconnectFromHost();
    EXPECT_EQ(readAvailable(kReply.size()), kReply);
    RunEventsFor(50ms);

    ASSERT_EQ(write(kRequest), static_cast<int>(kRequest.size()));
    ASSERT_TRUE(gateway.awaitBytes(1, 8));
    EXPECT_EQ(gateway.received[1], Bytes(kRequest));
    EXPECT_EQ(gateway.clients.size(), 2U);

    // A gateway that has gone: the one new connection is refused and the write fails.
    gateway.clients[1]->disconnectFromHost();
    gateway.server.close();
    RunEventsFor(50ms);
    EXPECT_LT(write(kRequest), 0);
    EXPECT_EQ(gateway.clients.size(), 2U);
}

TEST_F(TcpSerialLibraryTest, LineSettingsOnlySetThePace) {
    openAs("rtu+tcp");
    // 19200 (code 13), even parity, two stop bits: only the rate is kept.
    EXPECT_EQ(library->sio_ioctl(kPort, 13, 24 | 4 | 3), 0);
    EXPECT_EQ(library->sio_flowctrl(kPort, 0), 0);
    EXPECT_EQ(library->sio_DTR(kPort, 1), 0);
    EXPECT_EQ(library->sio_RTS(kPort, 1), 0);
    EXPECT_EQ(library->sio_getbaud(kPort), 19200);
    EXPECT_LT(library->sio_ioctl(kPort, 20, 3), 0);
    EXPECT_EQ(library->sio_getbaud(kPort), 19200);
    EXPECT_EQ(library->sio_close(kPort), 0);
    EXPECT_LT(library->sio_getbaud(kPort), 0);
}

struct OpenFailure {
    const char* name;
    QString address; // %1: a loopback port that nobody listens on
};

void PrintTo(const OpenFailure& failure, std::ostream* os) {
    *os << failure.name;
}

class TcpSerialLibraryOpenFails : public testing::TestWithParam<OpenFailure> {};

TEST_P(TcpSerialLibraryOpenFails, WithinTheBoundAndLeavesThePortClosed) {
    QTcpServer probe;
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
    const quint16 unused = probe.serverPort();
    probe.close();
    TcpSerialLibrary library(PortMap({{kPort, GetParam().address.arg(unused)}}));
    EXPECT_LT(library.sio_open(kPort), 0);
    EXPECT_FALSE(library.lastError().isEmpty());
    std::uint8_t byte = 0;
    EXPECT_LT(library.sio_write(kPort, &byte, 1), 0);
    EXPECT_LT(library.sio_read(kPort, &byte, 1), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Addresses, TcpSerialLibraryOpenFails,
    testing::Values(OpenFailure{"Refused", QStringLiteral("rtu+tcp://127.0.0.1:%1")},
                    OpenFailure{"UnknownHost", QStringLiteral("tcp://no-such-gateway.invalid:%1")},
                    OpenFailure{"NotANetworkName", QStringLiteral("/dev/ttyUSB%1")},
                    OpenFailure{"BadNetworkName", QStringLiteral("rtu+tcp://127.0.0.1:%1x")}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RoutedSerialLibrary, EachNumberGoesWhereTheMapSaysAndStaysWhileOpen) {
    Pty pty;
    ASSERT_TRUE(pty.ok());
    FakeGateway gateway;
    RoutedSerialLibrary library(
        PortMap({{1, QString::fromStdString(pty.slavePath())}, {kPort, gateway.name("rtu+tcp")}}));
    ASSERT_EQ(library.sio_open(1), 0);
    ASSERT_EQ(library.sio_open(kPort), 0);
    EXPECT_EQ(library.sio_ioctl(1, 12, 3), 0);

    // The map changes while both are open: each keeps its own side until closed.
    library.setPortMap(PortMap({{1, gateway.name("tcp")}}));
    EXPECT_EQ(library.sio_write(1, kRequest.data(), static_cast<int>(kRequest.size())),
              static_cast<int>(kRequest.size()));
    EXPECT_EQ(pty.read(kRequest.size(), kPatience), kRequest);
    EXPECT_EQ(library.sio_write(kPort, kRequest.data(), static_cast<int>(kRequest.size())),
              static_cast<int>(kRequest.size()));
    ASSERT_TRUE(gateway.awaitBytes(0, 8));
    EXPECT_EQ(gateway.received[0], Bytes(kRequest));

    EXPECT_EQ(library.sio_close(kPort), 0);
    EXPECT_LT(library.sio_open(kPort), 0) << "no longer in the map";
    EXPECT_EQ(library.sio_close(1), 0);
}

} // namespace
