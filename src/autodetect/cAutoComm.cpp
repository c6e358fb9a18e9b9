#include "autodetect/cAutoComm.h"

#include "autodetect/ReplyTimeout.h"
#include "modbus/FrameCodec.h"
#include "platform/EventPump.h"
#include "platform/Timer.h"
#include "serial/cComm.h"

#include <QScopedValueRollback>

#include <string_view>

namespace {

constexpr std::string_view kBaudList = "300,600,1200,2400,4800,9600,19200,38400,56000,57600,115200";

// Every attempt runs with one stop bit and no parity (the panel's list positions).
constexpr std::int32_t kOneStopBit = 0;
constexpr std::int32_t kNoParity = 0;

} // namespace

cAutoComm::cAutoComm(EventPump& pump, QObject* parent)
    : QObject(parent), arrBaudrate_(initArr_Long(kBaudList)), pump_(pump) {}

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
    BaudIndex_ = -1;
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
    BaudIndex_ = -1;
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
    if (BaudIndex_ < 0 || BaudIndex_ > lastBaudIndex()) {
        return 0;
    }
    return arrBaudrate_[static_cast<std::size_t>(BaudIndex_)];
}

std::int32_t cAutoComm::lastBaudIndex() const {
    return static_cast<std::int32_t>(arrBaudrate_.size()) - 1;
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

void cAutoComm::nextAttempt() {
    if (BaudIndex_ == lastBaudIndex() || ComPort_ == 0) {
        BaudIndex_ = -1;
        do {
            ++ComPort_;
        } while (ComPort_ <= kLastPort && leftOut_ && leftOut_(ComPort_));
        if (ComPort_ > kLastPort) {
            emit AllOK();
            return;
        }
    }
    ++BaudIndex_;
    emit StartDetect(ComPort_, Baudrate());
    if (!attached()) {
        return;
    }
    oComm_->CloseComm();
    pump_.pumpOnce();
    if (!attached()) {
        return;
    }
    const std::int32_t opened = oComm_->OpenComm(ComPort_, Baudrate(), kOneStopBit, kNoParity);
    if (oComm_->PortOpen()) {
        oComm_->SendData(arrProbe_);
        pump_.pumpOnce();
        if (!attached()) {
            return;
        }
        DetectState_ = AwaitingReply;
        restartTimer(autodetect::ReplyTimeout(arrProbe_.size(), Baudrate()));
        return;
    }
    emit EndDetect(ComPort_, Baudrate(), false);
    if (!attached()) {
        return;
    }
    // A rate that the port object has no code for says nothing about the port:
    // only a port that would not open gives up its remaining rates.
    if (opened != cComm::NoBaudCode) {
        BaudIndex_ = lastBaudIndex();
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
