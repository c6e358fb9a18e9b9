// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "modbus/ByteArray.h"
#include "platform/Timer.h"
#include "serial/cComm.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <chrono>
#include <cstdint>
#include <functional>
#include <vector>

class EventPump;

// Looks for the port, baud rate and framing at which a module answers: ports 1 to
// 16, on each the rates from the slowest up, at each rate every parity, a probe at
// each, a reply wait that follows from the rate and the framing. Owns neither port
// nor timer: both are lent by InitComm, and all the work happens in the timer's
// tick and the port object's OnComm.
class cAutoComm : public QObject {
    Q_OBJECT
public:
    static constexpr std::int32_t kLastPort = 16;
    // Set up, and the wait before the reply is fetched after OnComm.
    static constexpr std::chrono::milliseconds kIdleInterval{300};
    // Gap between one attempt's end and the next attempt.
    static constexpr std::chrono::milliseconds kRearmInterval{10};

    explicit cAutoComm(EventPump& pump, QObject* parent = nullptr);

    // The rates of every scan, in the order tried.
    static std::vector<std::int32_t> ScanRates();

    void InitComm(cComm& oFrmComm, Timer& oFrmTimer, const ByteArray& arrSendBuff);
    // Port numbers the scan passes over without an attempt (none unless told).
    void LeaveOut(std::function<bool(std::int32_t port)> leftOut) { leftOut_ = std::move(leftOut); }
    void StartAutoDetect();
    // Ends the subscriptions to the lent port object and timer; from then on the
    // scanner does nothing, also in a tick handler that is still running.
    void ReleaseComm();

    bool CheckCRC(const ByteArray& Data, int Nums) const;
    void GetCRC(const ByteArray& Data, int Nums, std::uint8_t& crcL, std::uint8_t& crcH) const;
    QString GetHEXString(const ByteArray& bData) const;
    ByteArray GetByteArrForHexString(const QString& inHexString, const QString& Delimiter) const;

    std::int32_t ComPort() const { return ComPort_; }
    // The current attempt's rate; 0 before the first attempt.
    std::int32_t Baudrate() const;
    // The current attempt's framing as the port panel's list positions: stop bits
    // 0 (one) or 1 (two), parity 0 (none), 1 (odd) or 2 (even).
    std::int32_t StopBitIndex() const;
    std::int32_t ParityIndex() const;

    // True while the tick handler runs: the owner must not destroy the scanner then.
    bool busy() const { return inTick_; }

signals:
    void RecvData(ByteArray& outData, bool& isContinue);
    void StartDetect(int CurCommPort, int CurBaudrate);
    void EndDetect(int CurCommPort, int CurBaudrate, bool isOK);
    void AllOK();

private:
    enum State : std::int32_t { SetUp = 0, AttemptDue = 1, AwaitingReply = 2, ReplyReported = 3 };

    void OnComm();
    void OnTick();

    void nextAttempt();
    // Moves to the next attempt, on the next port once this one's are done;
    // false when the ports have run out.
    bool advance();
    // Attempts on one port: every framing at every rate.
    std::int32_t attemptsPerPort() const;
    void replyTimedOut();
    void replyArrived();
    void rearm();
    void restartTimer(std::chrono::milliseconds interval);
    bool attached() const { return oComm_ && oTimer_; }
    std::int32_t lastBaudIndex() const;
    std::int32_t currentBaudIndex() const;

    std::int32_t DetectState_ = SetUp;
    std::vector<std::int32_t> arrBaudrate_;
    std::int32_t ComPort_ = 0;
    // The attempt on the current port, counted from 0 through the stop-bit passes,
    // within each the rates, within each the parities; -1 before the first.
    std::int32_t Attempt_ = 0;
    ByteArray arrProbe_;
    ByteArray arrReply_;
    bool ContinueFlag_ = false;
    QPointer<cComm> oComm_;
    QPointer<Timer> oTimer_;
    EventPump& pump_;
    std::function<bool(std::int32_t port)> leftOut_;
    bool inTick_ = false;
};
