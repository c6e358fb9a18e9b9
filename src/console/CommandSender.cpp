#include "console/frmMain.h"

#include "console/AppTitle.h"
#include "console/RequestInput.h"
#include "device/UserValues.h"
#include "modbus/FrameCodec.h"
#include "modbus/RegisterMap.h"
#include "platform/SerialCodes.h"
#include "serial/cComm.h"

#include <QComboBox>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>

#include <array>

namespace {

namespace Pending = RegisterMap::Pending;

// A field that a read clears shows one space until its reply fills it.
const QString kCleared = QStringLiteral(" ");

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

void frmMain::connectCommandButtons() {
    // Each press takes its turn on the line, which is at once unless the
    // trend's sample is awaited or the trend runs and a reply is awaited.
    const auto onClick = [this](QPushButton* button, auto handler) {
        connect(button, &QPushButton::clicked, this,
                [this, handler] { lineShare_->press(handler); });
    };
    const std::array<QLineEdit*, 4> channels = {CH1, CH2, CH3, CH4};
    const std::array<QPushButton*, 4> readTemperature = {Command8, Command9, Command10, Command11};
    const std::array<QLineEdit*, 4> offsets = {just1, just2, just3, just4};
    const std::array<QPushButton*, 4> readOffset = {Command2, Command14, Command16, Command18};
    const std::array<QPushButton*, 4> writeOffset = {Command3, Command13, Command15, Command17};

    for (std::size_t i = 0; i < 4; ++i) {
        const auto channel = static_cast<std::int32_t>(i);
        onClick(readTemperature[i], [=, this] {
            SendRead(Pending::kTemperature1 + channel, {channels[i]}, nullptr,
                     RegisterMap::kReadTemperature[i]);
        });
        onClick(readOffset[i], [=, this] {
            SendRead(Pending::kOffset1 + channel, {offsets[i]}, nullptr,
                     RegisterMap::kReadOffset[i]);
        });
        onClick(writeOffset[i], [=, this] { SendOffsetWrite(static_cast<int>(i)); });
    }
    onClick(Command12, [=, this] {
        SendRead(Pending::kAllTemperatures, {CH1, CH2, CH3, CH4}, nullptr,
                 RegisterMap::kReadAllTemperatures);
    });
    onClick(Command22, [=, this] {
        SendRead(Pending::kAllOffsets, {just1, just2, just3, just4}, nullptr,
                 RegisterMap::kReadAllOffsets);
    });
    onClick(Command29, [this] {
        SendRead(Pending::kRandomId, {random_ID}, nullptr, RegisterMap::kReadRandomId);
    });
    onClick(Command20, [this] {
        SendRead(Pending::kStationAddress, {fhGPRSaddr}, nullptr, RegisterMap::kReadStationAddress);
    });
    onClick(Command7,
            [this] { SendRead(Pending::kBaudIndex, {}, nullptr, RegisterMap::kReadBaudIndex); });
    onClick(Command65, [this] {
        SendRead(Pending::kStopBitsIndex, {}, usart_stop, RegisterMap::kReadStopBitsIndex);
    });
    onClick(Command55, [this] {
        SendRead(Pending::kParityIndex, {}, usart_PS, RegisterMap::kReadParityIndex);
    });

    onClick(Command6, [this] { SendListWrite(bt, RegisterMap::kWriteBaudIndex); });
    onClick(Command64, [this] { SendListWrite(usart_stop, RegisterMap::kWriteStopBitsIndex); });
    onClick(Command60, [this] { SendListWrite(usart_PS, RegisterMap::kWriteParityIndex); });
    onClick(Command21, [this] { Command21_Click(); });
    onClick(Command19, [this] { Command19_Click(); });
    // Sends nothing, so it needs no turn on the line.
    connect(Command24, &QPushButton::clicked, this, &frmMain::Command24_Click);
    onClick(Command38, [this] { Command38_Click(); });
}

std::optional<QString> frmMain::StationDigits() {
    const auto address = device::StationAddress(Slaveaddr->text(), QLocale());
    if (!address) {
        services_.messages.information(kAppTitle, QStringLiteral("地址无效(0~255)!"));
        return std::nullopt;
    }
    return RequestInput::HexByte(*address);
}

void frmMain::SendRead(std::int32_t pending, const std::vector<QLineEdit*>& cleared,
                       QComboBox* clearedList, const QString& fixedText) {
    const auto station = StationDigits();
    if (!station) {
        return;
    }
    pendingCmd_ = pending;
    for (QLineEdit* field : cleared) {
        field->setText(kCleared);
    }
    if (clearedList) {
        clearedList->setCurrentIndex(-1);
    }
    SendCommand(*station + fixedText);
}

void frmMain::SendListWrite(QComboBox* list, const QString& fixedText) {
    if (list->currentIndex() < 0) {
        services_.messages.plain(kAppTitle, QStringLiteral("请先选择\n"));
        return;
    }
    const auto station = StationDigits();
    if (!station) {
        return;
    }
    pendingCmd_ = Pending::kNone;
    SendCommand(*station + fixedText +
                RequestInput::HexByte(static_cast<std::uint8_t>(list->currentIndex())));
}

void frmMain::SendOffsetWrite(int channel) {
    const auto station = StationDigits();
    if (!station) {
        return;
    }
    const std::array<QLineEdit*, 4> offsets = {just1, just2, just3, just4};
    const auto tenths =
        device::OffsetTenths(offsets[static_cast<std::size_t>(channel)]->text(), QLocale());
    if (!tenths) {
        services_.messages.information(kAppTitle,
                                       QStringLiteral("通道%1偏移值无效!").arg(channel + 1));
        return;
    }
    pendingCmd_ = Pending::kNone;
    SendCommand(*station + RegisterMap::kWriteOffset[static_cast<std::size_t>(channel)] +
                RequestInput::HexWord(static_cast<std::uint16_t>(*tenths)));
}

void frmMain::Command19_Click() {
    const auto station = StationDigits();
    if (!station) {
        return;
    }
    QStringList data;
    const std::array<QLineEdit*, 4> offsets = {just1, just2, just3, just4};
    for (std::size_t i = 0; i < offsets.size(); ++i) {
        const auto tenths = device::OffsetTenths(offsets[i]->text(), QLocale());
        if (!tenths) {
            services_.messages.information(
                kAppTitle, QStringLiteral("通道%1偏移值无效!").arg(static_cast<int>(i) + 1));
            return;
        }
        data.append(RequestInput::HexWord(static_cast<std::uint16_t>(*tenths)));
    }
    pendingCmd_ = Pending::kNone;
    SendCommand(*station + RegisterMap::kWriteAllOffsets + data.join(QLatin1Char(' ')));
}

void frmMain::Command21_Click() {
    const auto station = StationDigits();
    if (!station) {
        return;
    }
    const auto address = device::StationAddressValue(fhGPRSaddr->text(), QLocale());
    if (!address) {
        services_.messages.information(kAppTitle, QStringLiteral("站地址无效(0~65535)!"));
        return;
    }
    pendingCmd_ = Pending::kNone;
    SendCommand(*station + RegisterMap::kWriteStationAddress + RequestInput::HexWord(*address));
}

void frmMain::Command24_Click() {
    for (QLineEdit* offset : {just1, just2, just3, just4}) {
        offset->setText(QStringLiteral("0"));
    }
}

void frmMain::Command38_Click() {
    const auto station = StationDigits();
    if (!station) {
        return;
    }
    pendingCmd_ = Pending::kNone;
    SendCommand(*station + RegisterMap::kWriteRestart +
                RequestInput::HexWord(RegisterMap::kRestartCode));
}

void frmMain::bt_Change() {
    // No PC line runs 43000 baud, so the module must never be told to.
    if (bt->currentIndex() == RegisterMap::kBaudIndex43000) {
        bt->setCurrentIndex(RegisterMap::kBaudIndex9600);
    }
}

void frmMain::SendCommand(const QString& text) {
    const ByteArray frame = FrameWithCrc(text);
    if (!oComm_ || !oComm_->PortOpen()) {
        services_.messages.information(kAppTitle, QStringLiteral("串口未打开!"));
        return;
    }
    oComm_->SendData(frame);
    if (oComm_->lastWriteResult() < 0) {
        PortLost();
        return;
    }
    lineShare_->sent(LineShare::ReplyWait(frame.size(), BaudRate(*oComm_),
                                          BitsPerCharacter(*oComm_), timer1_->interval()));
    if (AllowMonitor) {
        AppendMonitor(QStringLiteral("发送: \r\n") + GetHEXString(frame));
    }
}

frmMain::SampleSend frmMain::SendTrendSample() {
    if (!oComm_ || !oComm_->PortOpen()) {
        return SampleSend::PortClosed;
    }
    const auto address = device::StationAddress(Slaveaddr->text(), QLocale());
    if (!address) {
        return SampleSend::BadAddress;
    }
    if (!lineShare_->free()) {
        return SampleSend::Busy;
    }
    const bool sent = lineShare_->sample([&] {
        pendingCmd_ = Pending::kAllTemperatures;
        for (QLineEdit* field : {CH1, CH2, CH3, CH4}) {
            field->setText(kCleared);
        }
        SendCommand(RequestInput::HexByte(*address) + RegisterMap::kReadAllTemperatures);
    });
    return sent ? SampleSend::Sent : SampleSend::PortClosed;
}
