// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "modbus/ByteArray.h"

#include <QObject>
#include <QPointer>

#include <array>
#include <chrono>
#include <cstdint>
#include <vector>

class SerialLibrary;
class TickCounter;
class Timer;

// The one way to a serial port: opens and programs a port by number, sends
// frames, and gathers received bytes into frames by silence. A lent window
// timer polls the port; once more than kSilenceTimeout has passed without new
// bytes, OnComm says a frame is complete and GetData takes it.
class cComm : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kPollPeriod{50};
    // Frame gap: at 1200 bit/s one byte takes 8.3 ms, so 100 ms of silence is
    // far past Modbus' 3.5 characters at every rate the console offers.
    static constexpr std::chrono::milliseconds kSilenceTimeout{100};
    static constexpr std::size_t kReadChunkBytes = 1024;
    static constexpr std::size_t kReceiveBufferBytes = 20480;
    static constexpr int kPortListSize = 100;

    enum OpenResult : std::int32_t { Opened = 0, Failed = 1, AlreadyOpen = 2, NoBaudCode = 3 };

    cComm(SerialLibrary& library, TickCounter& ticks, QObject* parent = nullptr);
    ~cComm() override;

    void InitObject(Timer& oFrmTimer);
    // Lists the port numbers 1 to 100 that open; must not run while a port is open.
    std::int32_t GetComPortList(std::vector<std::int32_t>& outComPortList);
    std::int32_t OpenComm(std::int32_t ComPort, std::int32_t Baudrate, std::int32_t StopBit,
                          std::int32_t Parity);
    void CloseComm();
    void SendData(const ByteArray& arrData);
    ByteArray GetData();

    std::int32_t DataLen() const { return dataLen_; }
    bool PortOpen() const { return settings_.portOpen; }

    // The settings record, read-only, for the panel and for tests.
    std::int32_t portNumber() const { return settings_.portNumber; }
    std::int16_t baudCode() const { return settings_.baudCode; }
    std::int16_t parityCode() const { return settings_.parityCode; }
    std::int16_t dataBitsCode() const { return settings_.dataBitsCode; }
    std::int16_t stopBitsCode() const { return settings_.stopBitsCode; }
    std::int32_t lastReadCount() const { return lastReadCount_; }
    // The library's result for the last frame sent: negative when the port did
    // not take it (a device unplugged while open), otherwise the bytes written.
    std::int32_t lastWriteResult() const { return lastWriteResult_; }
    // Bytes that arrived while the receive buffer was full, since creation.
    std::uint64_t droppedBytes() const { return droppedBytes_; }

signals:
    void OnComm();
    void OnSend(const ByteArray& SendBytes);

private:
    struct Settings {
        bool portOpen = false;
        std::int32_t portNumber = 1;
        std::int16_t baudCode = 12;
        std::int16_t parityCode = 0;
        std::int16_t dataBitsCode = 3;
        std::int16_t stopBitsCode = 0;
        std::int16_t hardwareFlow = 0;
        std::int16_t softwareFlow = 0;
        std::int16_t dtr = 1;
        std::int16_t rts = 1;
    };

    bool ApplySettings();
    void poll();

    SerialLibrary& library_;
    TickCounter& ticks_;
    std::vector<std::uint8_t> readChunk_;
    std::uint32_t lastReceiveTick_ = 0;
    bool idle_ = true;
    std::vector<std::uint8_t> receiveBuffer_;
    std::int32_t dataLen_ = 0;
    Settings settings_;
    std::int32_t lastReadCount_ = 0;
    std::int32_t lastWriteResult_ = 0;
    std::uint64_t droppedBytes_ = 0;
    QPointer<Timer> oTimer_;
};
