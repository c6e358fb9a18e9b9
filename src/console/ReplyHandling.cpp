#include "console/frmMain.h"

#include "modbus/FrameCodec.h"
#include "modbus/RegisterMap.h"
#include "serial/cComm.h"

#include <QComboBox>
#include <QLineEdit>
#include <QLocale>

#include <array>

void frmMain::oComm_OnComm() {
    if (pendingCmd_ == RegisterMap::Pending::kAutoFind) {
        return;
    }
    // Restarted on every burst: bursts less than the timer's interval apart
    // are one reply.
    timer1_->setEnabled(false);
    timer1_->setEnabled(true);
}

void frmMain::Timer1_Timer() {
    timer1_->setEnabled(false);
    if (pendingCmd_ != RegisterMap::Pending::kAutoFind) {
        HandleReply();
        lineShare_->replyHandled(replyBytes_);
    }
}

void frmMain::HandleReply() {
    if (pendingCmd_ == RegisterMap::Pending::kAutoFind || !oComm_) {
        return;
    }
    replyBytes_ = oComm_->GetData();
    const ReplyDecoder::Result result =
        ReplyDecoder::Decode(pendingCmd_, replyBytes_, replyValue_, QLocale());
    if (!result.framed) {
        return;
    }
    replyValue_ = result.replyValue;
    for (const ReplyDecoder::FieldUpdate& update : result.updates) {
        Apply(update);
    }
    if (AllowMonitor) {
        AppendMonitor(QStringLiteral("接收: \r\n") + GetHEXString(replyBytes_));
    }
}

void frmMain::Apply(const ReplyDecoder::FieldUpdate& update) {
    // In the order of ReplyDecoder::Field: the text boxes, then the lists.
    const std::array<QLineEdit*, 10> texts = {CH1,   CH2,   CH3,   CH4,       just1,
                                              just2, just3, just4, random_ID, fhGPRSaddr};
    const std::array<QComboBox*, 3> lists = {bt, usart_stop, usart_PS};
    const auto position = static_cast<std::size_t>(update.field);
    if (position < texts.size()) {
        texts[position]->setText(update.text);
    } else {
        // bt's own rule turns an index 8 (43000) into 9600.
        lists[position - texts.size()]->setCurrentIndex(update.index);
    }
}
