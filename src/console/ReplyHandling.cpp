// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "console/frmMain.h"

#include "console/MonitorNotes.h"
#include "modbus/FrameCodec.h"

#include <QComboBox>
#include <QLineEdit>

#include <algorithm>

void frmMain::HandleReply(const ReplyDecoder::Result& result, const ByteArray& reply) {
    const bool sample = exchange_->line().sampleAwaited();
    for (const ReplyDecoder::FieldUpdate& update : result.updates) {
        Apply(update);
        if (sample) {
            sampleFilled_.push_back(update.field);
        }
    }
    if (AllowMonitor) {
        AppendMonitor(QStringLiteral("接收: \r\n") + QString::fromStdString(GetHEXString(reply)));
    }
    if (result.exception) {
        AppendMonitor(MonitorNotes::ExceptionLine(*result.exception));
    }
}

void frmMain::NoReply(const ByteArray& request) {
    AppendMonitor(MonitorNotes::NoReplyLine(request));
}

void frmMain::Apply(const ReplyDecoder::FieldUpdate& update) {
    const FieldControl& control = controlOf(update.field);
    if (control.text) {
        control.text->setText(update.text);
    } else {
        // bt's own rule turns an index 8 (43000) into 9600.
        control.list->setCurrentIndex(update.index);
    }
}

void frmMain::listFieldControls() {
    using ReplyDecoder::Field;
    fieldControls_ = {
        {Field::CH1, CH1},
        {Field::CH2, CH2},
        {Field::CH3, CH3},
        {Field::CH4, CH4},
        {Field::just1, just1},
        {Field::just2, just2},
        {Field::just3, just3},
        {Field::just4, just4},
        {Field::random_ID, random_ID},
        {Field::fhGPRSaddr, fhGPRSaddr},
        {Field::bt, nullptr, bt, false},
        {Field::usart_stop, nullptr, usart_stop},
        {Field::usart_PS, nullptr, usart_PS},
    };
}

const frmMain::FieldControl& frmMain::controlOf(ReplyDecoder::Field field) const {
    // Every field has its control: listFieldControls names them all.
    return *std::find_if(fieldControls_.begin(), fieldControls_.end(),
                         [field](const FieldControl& c) { return c.field == field; });
}
