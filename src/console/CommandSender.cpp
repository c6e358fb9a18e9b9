// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "console/frmMain.h"

#include "console/AppTitle.h"
#include "console/MonitorNotes.h"
#include "console/UserValues.h"
#include "device/Requests.h"
#include "device/ValueChecks.h"
#include "modbus/FrameCodec.h"

#include <QComboBox>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>

#include <algorithm>
#include <array>

namespace {

// A field that a read clears shows one space until its reply fills it.
const QString kCleared = QStringLiteral(" ");

} // namespace

void frmMain::connectCommandButtons() {
    using device::Quantity;
    // Each press takes its turn on the line, which is at once unless the
    // trend's sample is awaited or the trend runs and a reply is awaited.
    const auto onClick = [this](QPushButton* button, auto handler) {
        connect(button, &QPushButton::clicked, this,
                [this, handler] { exchange_->line().press(handler); });
    };
    const auto onRead = [&](QPushButton* button, device::Read read) {
        onClick(button, [this, read] { SendRead(read); });
    };
    const std::array<QPushButton*, 4> readTemperature = {Command8, Command9, Command10, Command11};
    const std::array<QPushButton*, 4> readOffset = {Command2, Command14, Command16, Command18};
    const std::array<QPushButton*, 4> writeOffset = {Command3, Command13, Command15, Command17};
    for (int channel = 1; channel <= 4; ++channel) {
        const auto i = static_cast<std::size_t>(channel - 1);
        onRead(readTemperature[i], *device::ReadOne(Quantity::Temperature, channel));
        onRead(readOffset[i], *device::ReadOne(Quantity::Offset, channel));
        onClick(writeOffset[i], [this, channel] { SendOffsetWrite(channel); });
    }
    onRead(Command12, device::ReadAll(Quantity::Temperature));
    onRead(Command22, device::ReadAll(Quantity::Offset));
    onRead(Command29, device::ReadAll(Quantity::RandomId));
    onRead(Command20, device::ReadAll(Quantity::StationAddress));
    onRead(Command7, device::ReadAll(Quantity::BaudRate));
    onRead(Command65, device::ReadAll(Quantity::StopBits));
    onRead(Command55, device::ReadAll(Quantity::Parity));

    onClick(Command6, [this] { SendListWrite(bt, Quantity::BaudRate); });
    onClick(Command64, [this] { SendListWrite(usart_stop, Quantity::StopBits); });
    onClick(Command60, [this] { SendListWrite(usart_PS, Quantity::Parity); });
    onClick(Command21, [this] { Command21_Click(); });
    onClick(Command19, [this] { Command19_Click(); });
    // Sends nothing, so it needs no turn on the line.
    connect(Command24, &QPushButton::clicked, this, &frmMain::Command24_Click);
    onClick(Command38, [this] { Command38_Click(); });
}

std::optional<std::uint8_t> frmMain::Station() {
    const auto address = UserValues::StationAddress(Slaveaddr->text(), QLocale());
    if (!address) {
        services_.messages.information(kAppTitle, QStringLiteral("地址无效(0~255)!"));
    }
    return address;
}

void frmMain::ClearForRead(const device::Read& read, const std::vector<ReplyDecoder::Field>& keep) {
    for (int channel = read.firstChannel; channel < read.firstChannel + read.count; ++channel) {
        const auto field = ReplyDecoder::FieldOf(read.quantity, channel);
        if (!field || std::find(keep.begin(), keep.end(), *field) != keep.end()) {
            continue;
        }
        const FieldControl& control = controlOf(*field);
        if (control.text) {
            control.text->setText(kCleared);
        } else if (control.clearedByRead) {
            control.list->setCurrentIndex(-1);
        }
    }
}

void frmMain::SendRead(const device::Read& read) {
    const auto station = Station();
    if (!station) {
        return;
    }
    exchange_->expect(read);
    ClearForRead(read);
    SendCommand(device::ReadFrame(*station, read));
}

void frmMain::SendWrite(const std::optional<ByteArray>& frame) {
    if (!frame) {
        return;
    }
    // Every module on the line takes a write to station 0, each its own copy of a
    // new address or line setting: never sent without a yes. On a closed port
    // nothing goes, and the press says so as any other.
    if (frame->front() == device::kBroadcastStation && exchange_->portOpen() &&
        !services_.messages.confirm(
            kAppTitle,
            QStringLiteral("站地址 0 是广播地址：线上的每一个模块都会执行“%1”。\n确定要发送吗？")
                .arg(MonitorNotes::RequestName(*frame)))) {
        return;
    }
    exchange_->expect(AwaitLogOnly{});
    SendCommand(*frame);
}

void frmMain::SendListWrite(QComboBox* list, device::Quantity quantity) {
    if (list->currentIndex() < 0) {
        services_.messages.plain(kAppTitle, QStringLiteral("请先选择\n"));
        return;
    }
    const auto station = Station();
    if (!station) {
        return;
    }
    SendWrite(device::WriteFrame(*station, quantity, 1,
                                 static_cast<std::uint16_t>(list->currentIndex())));
}

std::optional<std::uint16_t> frmMain::OffsetRegister(int channel) {
    const std::array<QLineEdit*, 4> offsets = {just1, just2, just3, just4};
    const auto tenths =
        UserValues::OffsetTenths(offsets[static_cast<std::size_t>(channel - 1)]->text(), QLocale());
    if (!tenths) {
        services_.messages.information(kAppTitle, QStringLiteral("通道%1偏移值无效!").arg(channel));
        return std::nullopt;
    }
    return static_cast<std::uint16_t>(*tenths);
}

void frmMain::SendOffsetWrite(int channel) {
    const auto station = Station();
    if (!station) {
        return;
    }
    if (const auto value = OffsetRegister(channel)) {
        SendWrite(device::WriteFrame(*station, device::Quantity::Offset, channel, *value));
    }
}

void frmMain::Command19_Click() {
    const auto station = Station();
    if (!station) {
        return;
    }
    std::array<std::uint16_t, 4> values{};
    for (int channel = 1; channel <= 4; ++channel) {
        const auto value = OffsetRegister(channel);
        if (!value) {
            return;
        }
        values[static_cast<std::size_t>(channel - 1)] = *value;
    }
    SendWrite(device::WriteAllFrame(*station, device::Quantity::Offset, values));
}

void frmMain::Command21_Click() {
    const auto station = Station();
    if (!station) {
        return;
    }
    const auto address = UserValues::StationAddressValue(fhGPRSaddr->text(), QLocale());
    if (!address) {
        services_.messages.information(kAppTitle, QStringLiteral("站地址无效(1~247)!"));
        return;
    }
    SendWrite(device::WriteFrame(*station, device::Quantity::StationAddress, 1, *address));
}

void frmMain::Command24_Click() {
    for (QLineEdit* offset : {just1, just2, just3, just4}) {
        offset->setText(QStringLiteral("0"));
    }
}

void frmMain::Command38_Click() {
    if (const auto station = Station()) {
        SendWrite(device::RestartFrame(*station));
    }
}

void frmMain::bt_Change() {
    // No PC line runs 43000 baud, so the module must never be told to.
    const int index = device::PcBaudIndex(bt->currentIndex());
    if (index != bt->currentIndex()) {
        bt->setCurrentIndex(index);
    }
}

void frmMain::SendCommand(const ByteArray& frame) {
    switch (exchange_->send(frame)) {
    case Exchange::Sent::PortClosed:
        services_.messages.information(kAppTitle, QStringLiteral("串口未打开!"));
        return;
    case Exchange::Sent::WriteFailed:
        PortLost();
        return;
    case Exchange::Sent::Sent:
        break;
    }
    if (AllowMonitor) {
        AppendMonitor(QStringLiteral("发送: \r\n") + QString::fromStdString(GetHEXString(frame)));
    }
}

frmMain::SampleSend frmMain::SendTrendSample() {
    const device::Read all = device::ReadAll(device::Quantity::Temperature);
    return SendSampleRequest(
        all, [&all](std::uint8_t station) { return device::ReadFrame(station, all); });
}

frmMain::SampleSend
frmMain::SendSampleRequest(const PendingRequest& expected,
                           const std::function<ByteArray(std::uint8_t station)>& frame) {
    if (!exchange_->portOpen()) {
        return SampleSend::PortClosed;
    }
    const auto address = UserValues::StationAddress(Slaveaddr->text(), QLocale());
    if (!address) {
        return SampleSend::BadAddress;
    }
    LineShare& line = exchange_->line();
    if (!line.free()) {
        return SampleSend::Busy;
    }
    const bool sent = line.sample([&] {
        exchange_->expect(expected);
        // The fields keep their values until the reply replaces them: blanked
        // at every sample, they would flicker.
        sampleFilled_.clear();
        sampleRead_ = ReadOf(expected);
        SendCommand(frame(*address));
    });
    return sent ? SampleSend::Sent : SampleSend::PortClosed;
}

void frmMain::TrendSampleEnded() {
    if (sampleRead_) {
        ClearForRead(*sampleRead_, sampleFilled_);
    }
    sampleFilled_.clear();
}
