// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "console/Exchange.h"

#include "autodetect/cAutoComm.h"
#include "platform/SerialCodes.h"
#include "serial/cComm.h"

#include <QLocale>

namespace {

// Start bit, data bits, parity bit and stop bits of the port's line mode:
// 8N1 is 10 bits a character, 8E2 12.
int BitsPerCharacter(const cComm& port) {
    using namespace serialcodes;
    const int data = 5 + (port.dataBitsCode() & kDataMask);
    const int parity = (port.parityCode() & kParityMask) != kParityNone ? 1 : 0;
    const int stop = (port.stopBitsCode() & kStopMask) == kStop2 ? 2 : 1;
    return 1 + data + parity + stop;
}

int BaudRate(const cComm& port) {
    const auto code = static_cast<std::size_t>(port.baudCode());
    return code < serialcodes::kBaudRates.size() ? serialcodes::kBaudRates[code] : 0;
}

} // namespace

Exchange::Exchange(SerialLibrary& library, TickCounter& ticks, const TimerFactory& makeTimer,
                   QObject* parent)
    : QObject(parent), library_(library), ticks_(ticks) {
    timerPCComm_ = makeTimer(this);
    timer1_ = makeTimer(this);
    timer1_->setEnabled(false);
    timer1_->setInterval(kReplyWait);
    // Connected here, before any scanner borrows Timer1, so that within one
    // tick this handler runs first and cannot undo the scanner's switching on.
    connect(timer1_.get(), &Timer::tick, this, &Exchange::Timer1_Timer);
    line_ = std::make_unique<LineShare>(makeTimer(this));
    line_->setReplyUnderway(
        [this] { return timer1_->isEnabled() || (oComm_ && oComm_->DataLen() > 0); });
    connect(line_.get(), &LineShare::replyMissed, this,
            [this] { emit unanswered(awaitedRequest_); });
}

Exchange::~Exchange() = default;

void Exchange::createPort() {
    oComm_ = std::make_unique<cComm>(library_, ticks_);
    connect(oComm_.get(), &cComm::OnComm, this, &Exchange::oComm_OnComm);
    oComm_->InitObject(*timerPCComm_);
}

void Exchange::closeForUnload() {
    timer1_->setEnabled(false);
    if (oComm_) {
        oComm_->CloseComm();
    }
}

void Exchange::releasePort() {
    oComm_.reset();
}

bool Exchange::portOpen() const {
    return oComm_ && oComm_->PortOpen();
}

Exchange::Sent Exchange::send(const ByteArray& frame) {
    if (!portOpen()) {
        return Sent::PortClosed;
    }
    oComm_->SendData(frame);
    if (oComm_->lastWriteResult() < 0) {
        return Sent::WriteFailed;
    }
    awaitedRequest_ = frame;
    line_->sent(LineShare::ReplyWait(frame.size(), BaudRate(*oComm_), BitsPerCharacter(*oComm_),
                                     timer1_->interval()),
                timer1_->interval());
    return Sent::Sent;
}

void Exchange::closePort() {
    if (oComm_) {
        oComm_->CloseComm();
    }
    line_->abandon();
}

void Exchange::lendForAutoFind(cAutoComm& scanner, const ByteArray& probe) {
    pending_ = AwaitAutoFind{};
    scanner.InitComm(*oComm_, *timer1_, probe);
}

void Exchange::oComm_OnComm() {
    if (IsAutoFind(pending_)) {
        return;
    }
    // Restarted on every burst: bursts less than the timer's interval apart
    // are one reply.
    timer1_->setEnabled(false);
    timer1_->setEnabled(true);
}

void Exchange::Timer1_Timer() {
    timer1_->setEnabled(false);
    if (IsAutoFind(pending_)) {
        return;
    }
    takeReply();
    line_->replyHandled(replyBytes_);
}

void Exchange::takeReply() {
    if (!oComm_) {
        return;
    }
    replyBytes_ = oComm_->GetData();
    const ReplyDecoder::Result result =
        ReplyDecoder::Decode(ReadOf(pending_), replyBytes_, replyValue_, QLocale());
    if (!result.framed) {
        return;
    }
    replyValue_ = result.replyValue;
    emit replied(result, replyBytes_);
}
