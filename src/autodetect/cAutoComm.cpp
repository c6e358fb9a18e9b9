// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "autodetect/cAutoComm.h"

#include "autodetect/ReplyTimeout.h"
#include "modbus/FrameCodec.h"
#include "platform/EventPump.h"
#include "platform/Timer.h"
#include "serial/cComm.h"

#include <QScopedValueRollback>

#include <array>
#include <string_view>

namespace {

constexpr std::string_view kBaudList = "300,600,1200,2400,4800,9600,19200,38400,56000,57600,115200";

// The framings of one rate, as the panel's parity list numbers them: those with a
// parity bit first. On a pseudo-terminal, and on adapters that ignore parity
// errors, a probe without a parity bit reaches a module at even parity, which
// would then be reported at the wrong framing.
constexpr std::array<std::int32_t, 3> kParities = {2, 1, 0};
// One stop bit at every rate before two: a receiver checks only the first stop
// bit, so on a real line a module set to two answers in the first pass already;
// the second is for lines that tell them apart (a pseudo-terminal does).
constexpr std::array<std::int32_t, 2> kStopBits = {0, 1};
constexpr std::int32_t kParityCount = static_cast<std::int32_t>(kParities.size());

// Bits of one character on the line: start, eight data, parity, stop.
int BitsPerCharacter(std::int32_t stopBitIndex, std::int32_t parityIndex) {
    return 1 + 8 + (parityIndex == 0 ? 0 : 1) + (stopBitIndex == 0 ? 1 : 2);
}

} // namespace

cAutoComm::cAutoComm(EventPump& pump, QObject* parent)
    : QObject(parent), arrBaudrate_(ScanRates()), pump_(pump) {}

std::vector<std::int32_t> cAutoComm::ScanRates() {
    return initArr_Long(kBaudList);
}

void cAutoComm::InitComm(cComm& oFrmComm, Timer& oFrmTimer, const ByteArray& arrSendBuff) {
    oFrmComm.CloseComm();
    oFrmTimer.setEnabled(false);
    oFrmTimer.setInterval(kIdleInterval);
    ReleaseComm();
    oComm_ = &oFrmComm;
    oTimer_ = &oFrmTimer;
    connect(oComm_, &cComm::OnComm, this, &cAutoComm::OnComm);
    connect(oTimer_, &Timer::tick, this, &cAutoComm::OnTick);
    arrProbe_ = arrSendBuff;
    DetectState_ = SetUp;
    ComPort_ = 0;
    Attempt_ = -1;
}

void cAutoComm::ReleaseComm() {
    if (oComm_) {
        disconnect(oComm_, nullptr, this, nullptr);
    }
    if (oTimer_) {
        disconnect(oTimer_, nullptr, this, nullptr);
    }
    oComm_ = nullptr;
    oTimer_ = nullptr;
}

void cAutoComm::StartAutoDetect() {
    DetectState_ = AttemptDue;
    ComPort_ = 0;
    Attempt_ = -1;
    if (oTimer_) {
        oTimer_->setEnabled(true);
    }
}

bool cAutoComm::CheckCRC(const ByteArray& Data, int Nums) const {
    return ::CheckCRC(Data, Nums);
}

void cAutoComm::GetCRC(const ByteArray& Data, int Nums, std::uint8_t& crcL,
                       std::uint8_t& crcH) const {
    ::GetCRC(Data, Nums, crcL, crcH);
}

QString cAutoComm::GetHEXString(const ByteArray& bData) const {
    return QString::fromStdString(::GetHEXString(bData));
}

ByteArray cAutoComm::GetByteArrForHexString(const QString& inHexString,
                                            const QString& Delimiter) const {
    return ::GetByteArrForHexString(inHexString.toStdString(), Delimiter.toStdString());
}

std::int32_t cAutoComm::Baudrate() const {
    const std::int32_t index = currentBaudIndex();
    return index < 0 ? 0 : arrBaudrate_[static_cast<std::size_t>(index)];
}

std::int32_t cAutoComm::StopBitIndex() const {
    return Attempt_ < 0 ? 0
                        : kStopBits[static_cast<std::size_t>(
                              Attempt_ / (kParityCount * (lastBaudIndex() + 1)))];
}

std::int32_t cAutoComm::ParityIndex() const {
    return Attempt_ < 0 ? 0 : kParities[static_cast<std::size_t>(Attempt_ % kParityCount)];
}

std::int32_t cAutoComm::lastBaudIndex() const {
    return static_cast<std::int32_t>(arrBaudrate_.size()) - 1;
}

std::int32_t cAutoComm::currentBaudIndex() const {
    if (Attempt_ < 0 || Attempt_ >= attemptsPerPort()) {
        return -1;
    }
    return (Attempt_ / kParityCount) % (lastBaudIndex() + 1);
}

std::int32_t cAutoComm::attemptsPerPort() const {
    return static_cast<std::int32_t>(kStopBits.size()) * (lastBaudIndex() + 1) * kParityCount;
}

void cAutoComm::OnComm() {
    if (Baudrate() == 0) {
        // Bytes from before the first attempt belong to no port and rate: taken
        // away so that they do not run into the first real reply.
        oComm_->GetData();
        return;
    }
    restartTimer(kIdleInterval);
    DetectState_ = ReplyReported;
}

void cAutoComm::OnTick() {
    const QScopedValueRollback<bool> ticking(inTick_, true);
    oTimer_->setEnabled(false);
    switch (DetectState_) {
    case AttemptDue:
        nextAttempt();
        break;
    case AwaitingReply:
        replyTimedOut();
        break;
    case ReplyReported:
        replyArrived();
        break;
    default:
        break;
    }
}

bool cAutoComm::advance() {
    if (ComPort_ != 0 && Attempt_ + 1 < attemptsPerPort()) {
        ++Attempt_;
        return true;
    }
    do {
        ++ComPort_;
    } while (ComPort_ <= kLastPort && leftOut_ && leftOut_(ComPort_));
    Attempt_ = ComPort_ > kLastPort ? -1 : 0;
    return ComPort_ <= kLastPort;
}

void cAutoComm::nextAttempt() {
    if (!advance()) {
        emit AllOK();
        return;
    }
    emit StartDetect(ComPort_, Baudrate());
    if (!attached()) {
        return;
    }
    oComm_->CloseComm();
    pump_.pumpOnce();
    if (!attached()) {
        return;
    }
    const std::int32_t opened =
        oComm_->OpenComm(ComPort_, Baudrate(), StopBitIndex(), ParityIndex());
    if (oComm_->PortOpen()) {
        oComm_->SendData(arrProbe_);
        pump_.pumpOnce();
        if (!attached()) {
            return;
        }
        DetectState_ = AwaitingReply;
        restartTimer(autodetect::ReplyTimeout(arrProbe_.size(), Baudrate(),
                                              BitsPerCharacter(StopBitIndex(), ParityIndex())));
        return;
    }
    emit EndDetect(ComPort_, Baudrate(), false);
    if (!attached()) {
        return;
    }
    // A rate that the port object has no code for says nothing about the port:
    // it gives up that rate's other framings, and only a port that would not
    // open gives up all its remaining attempts.
    if (opened == cComm::NoBaudCode) {
        Attempt_ += kParityCount - 1 - Attempt_ % kParityCount;
    } else {
        Attempt_ = attemptsPerPort() - 1;
    }
    rearm();
    DetectState_ = AttemptDue;
}

void cAutoComm::replyTimedOut() {
    oComm_->CloseComm();
    rearm();
    DetectState_ = AttemptDue;
    emit EndDetect(ComPort_, Baudrate(), false);
}

void cAutoComm::replyArrived() {
    arrReply_ = oComm_->GetData();
    ContinueFlag_ = false;
    oComm_->CloseComm();
    emit RecvData(arrReply_, ContinueFlag_);
    if (!attached()) {
        return;
    }
    emit EndDetect(ComPort_, Baudrate(), true);
    if (!attached()) {
        return;
    }
    if (ContinueFlag_) {
        rearm();
        DetectState_ = AttemptDue;
    } else {
        emit AllOK();
    }
}

void cAutoComm::rearm() {
    restartTimer(kRearmInterval);
}

void cAutoComm::restartTimer(std::chrono::milliseconds interval) {
    oTimer_->setEnabled(false);
    oTimer_->setInterval(interval);
    oTimer_->setEnabled(true);
}
