// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "console/LineShare.h"
#include "console/PendingRequest.h"
#include "console/ReplyDecoder.h"
#include "modbus/ByteArray.h"
#include "platform/Timer.h"
#include "serial/cComm.h"

#include <QObject>

#include <chrono>
#include <functional>
#include <memory>

class SerialLibrary;
class TickCounter;
class cAutoComm;

// The console's one conversation with the module: the serial port object
// (oComm) with its poll timer, the reply timer (Timer1), the turns on the line
// and the request whose reply is awaited. A frame goes out through send(); what
// arrives is taken as one reply when Timer1 fires, 300 ms after the port object
// reported its last burst, decoded by the pending request and handed over
// through replied(). The window, the auto-find command and the trend all reach
// the line through here.
class Exchange : public QObject {
    Q_OBJECT
public:
    using TimerFactory = std::function<std::unique_ptr<Timer>(QObject* parent)>;

    // The reply's last burst plus this much silence is taken as the whole reply.
    static constexpr std::chrono::milliseconds kReplyWait{300};

    Exchange(SerialLibrary& library, TickCounter& ticks, const TimerFactory& makeTimer,
             QObject* parent = nullptr);
    ~Exchange() override;

    // Creates the port object and lends it the poll timer; once, at load.
    void createPort();
    // At unload: the reply timer stops and the port closes; then, once any
    // scanner has let go of it, releasePort() destroys the port object.
    void closeForUnload();
    void releasePort();

    bool hasPort() const { return oComm_ != nullptr; }
    // The port object; exists from createPort() until releasePort().
    cComm& port() { return *oComm_; }
    bool portOpen() const;
    Timer& replyTimer() { return *timer1_; }
    Timer& pollTimer() { return *timerPCComm_; }
    // Turns on the line for presses and the trend's samples.
    LineShare& line() { return *line_; }

    const PendingRequest& pending() const { return pending_; }
    // Set before a request goes out, whether or not it can.
    void expect(PendingRequest request) { pending_ = std::move(request); }

    enum class Sent { Sent, PortClosed, WriteFailed };
    // The frame as it is, CRC included; on Sent its reply is awaited on the line.
    Sent send(const ByteArray& frame);
    // The port closes: no reply will come, and presses waiting their turn run.
    void closePort();

    // From now on the scanner drives the port and the reply timer, and what
    // arrives is left to it until the next request.
    void lendForAutoFind(cAutoComm& scanner, const ByteArray& probe);

    // The last reply taken from the port (ReplyBytes) and the last signed value
    // decoded (ReplyValue), which a short reply's skipped steps carry over.
    const ByteArray& replyBytes() const { return replyBytes_; }
    float replyValue() const { return replyValue_; }

signals:
    // A reply whose CRC holds, decoded by the request that was pending.
    void replied(const ReplyDecoder::Result& result, const ByteArray& reply);
    // The wait for the reply to `request` ran out with nothing come back.
    void unanswered(const ByteArray& request);

private:
    void oComm_OnComm();
    void Timer1_Timer();
    void takeReply();

    SerialLibrary& library_;
    TickCounter& ticks_;
    std::unique_ptr<Timer> timer1_;
    std::unique_ptr<Timer> timerPCComm_;
    std::unique_ptr<cComm> oComm_;
    std::unique_ptr<LineShare> line_;
    PendingRequest pending_;
    ByteArray replyBytes_;
    float replyValue_ = 0.0F;
    // The frame whose reply the line awaits, for the line that says none came.
    ByteArray awaitedRequest_;
};
