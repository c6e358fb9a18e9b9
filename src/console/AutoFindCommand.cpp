// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "console/AutoFindCommand.h"

#include "autodetect/cAutoComm.h"
#include "console/Exchange.h"
#include "console/frmMain.h"
#include "device/Requests.h"
#include "serial/Global.h"

#include <QStringList>

#include <algorithm>
#include <iterator>

namespace {

// "8E1": data bits, parity, stop bits, from the port panel's list positions.
QString Framing(int stopBitIndex, int parityIndex) {
    static const QString kParity = QStringLiteral("NOE");
    return QStringLiteral("8") + kParity.at(std::clamp(parityIndex, 0, 2)) +
           QString::number(stopBitIndex == 0 ? 1 : 2);
}

QString Attempt(const cAutoComm& scanner, int port, int baudrate) {
    return QStringLiteral("COM-") + QString::number(port) + QStringLiteral(", 波特率 = ") +
           QString::number(baudrate) + QStringLiteral(", ") +
           Framing(scanner.StopBitIndex(), scanner.ParityIndex());
}

// The scan's rates that a port opens at: the others end their attempts at once.
std::vector<std::int32_t> PcRates() {
    std::vector<std::int32_t> rates = cAutoComm::ScanRates();
    std::erase_if(rates, [](std::int32_t rate) { return Global::BaudToCode(rate) == -1; });
    return rates;
}

QString Joined(const std::vector<std::int32_t>& items, const QString& prefix) {
    QStringList texts;
    for (const std::int32_t item : items) {
        texts << prefix + QString::number(item);
    }
    return texts.join(QStringLiteral(", "));
}

} // namespace

AutoFindCommand::AutoFindCommand(frmMain& window, EventPump& pump, QObject* parent)
    : QObject(parent), window_(window), exchange_(window.exchange()), pump_(pump) {
    connect(&window_, &frmMain::autoFindClicked, this, &AutoFindCommand::Command1_Click);
    connect(&window_, &frmMain::portClosedByUnload, this, &AutoFindCommand::Unload);
}

AutoFindCommand::~AutoFindCommand() = default;

void AutoFindCommand::Command1_Click() {
    if (unloaded_) {
        return;
    }
    // Only the numbers that name a device: trying the others would fill the
    // monitor with ports that do not exist.
    tried_ = window_.AutoFindPorts();
    found_.clear();
    const ByteArray probe = device::ProbeFrame();
    window_.EnableAutoFind(false);

    release();
    oAC_ = std::make_unique<cAutoComm>(pump_);
    connect(oAC_.get(), &cAutoComm::StartDetect, this, &AutoFindCommand::oAC_StartDetect);
    connect(oAC_.get(), &cAutoComm::EndDetect, this, &AutoFindCommand::oAC_EndDetect);
    connect(oAC_.get(), &cAutoComm::RecvData, this, &AutoFindCommand::oAC_RecvData);
    connect(oAC_.get(), &cAutoComm::AllOK, this, &AutoFindCommand::oAC_AllOK);
    oAC_->LeaveOut([this](std::int32_t port) {
        return std::find(tried_.begin(), tried_.end(), port) == tried_.end();
    });
    exchange_.lendForAutoFind(*oAC_, probe);
    oAC_->StartAutoDetect();
}

void AutoFindCommand::oAC_StartDetect(int CurCommPort, int CurBaudrate) {
    window_.AppendMonitor(QStringLiteral("开始检测: ") + Attempt(*oAC_, CurCommPort, CurBaudrate));
}

void AutoFindCommand::oAC_EndDetect(int CurCommPort, int CurBaudrate, bool isOK) {
    window_.AppendMonitor(QStringLiteral("完成检测: ") + Attempt(*oAC_, CurCommPort, CurBaudrate) +
                          QStringLiteral(", ") +
                          (isOK ? QStringLiteral("通讯正常") : QStringLiteral("通讯超时")));
}

void AutoFindCommand::oAC_RecvData(ByteArray& outData, bool& isContinue) {
    window_.AppendMonitor(QStringLiteral("收到: \r\n    ") + oAC_->GetHEXString(outData));
    isContinue = false;
    window_.SelectLine(oAC_->ComPort(), oAC_->Baudrate(), oAC_->StopBitIndex(),
                       oAC_->ParityIndex());
    found_ = QStringLiteral("找到模块: COM%1, %2, %3")
                 .arg(oAC_->ComPort())
                 .arg(oAC_->Baudrate())
                 .arg(Framing(oAC_->StopBitIndex(), oAC_->ParityIndex()));
}

void AutoFindCommand::oAC_AllOK() {
    window_.AppendMonitor(QStringLiteral("检测完成!"));
    window_.AppendMonitor(found_.isEmpty() ? NotFoundLine() : found_);
    release();
    window_.EnableAutoFind(true);
}

QString AutoFindCommand::NotFoundLine() const {
    std::vector<std::int32_t> ports;
    std::copy_if(tried_.begin(), tried_.end(), std::back_inserter(ports),
                 [](std::int32_t port) { return port >= 1 && port <= cAutoComm::kLastPort; });
    if (ports.empty()) {
        return QStringLiteral("未找到模块: COM1 至 COM%1 没有可查找的串口")
            .arg(cAutoComm::kLastPort);
    }
    QStringList framings;
    for (const std::int32_t stop : {0, 1}) {
        for (const std::int32_t parity : {2, 1, 0}) {
            framings << Framing(stop, parity);
        }
    }
    return QStringLiteral("未找到模块: 已查找 %1, 波特率 %2, 每个波特率 %3")
        .arg(Joined(ports, QStringLiteral("COM")), Joined(PcRates(), QString()),
             framings.join(QStringLiteral(", ")));
}

void AutoFindCommand::Unload() {
    unloaded_ = true;
    release();
}

void AutoFindCommand::release() {
    if (oAC_) {
        oAC_->ReleaseComm();
        disconnect(oAC_.get(), nullptr, this, nullptr);
        retired_.push_back(std::move(oAC_));
    }
    destroyIdle();
    if (!retired_.empty()) {
        // Where an event loop runs, the busy one goes as soon as its handler has
        // returned; under virtual time, at the next command or the unload.
        QMetaObject::invokeMethod(this, &AutoFindCommand::destroyIdle, Qt::QueuedConnection);
    }
}

void AutoFindCommand::destroyIdle() {
    std::erase_if(retired_,
                  [](const std::unique_ptr<cAutoComm>& scanner) { return !scanner->busy(); });
}
