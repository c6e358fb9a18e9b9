#include "console/AutoFindCommand.h"

#include "autodetect/cAutoComm.h"
#include "console/Exchange.h"
#include "console/frmMain.h"
#include "device/Requests.h"

#include <algorithm>

namespace {

QString Attempt(int port, int baudrate) {
    return QStringLiteral("COM-") + QString::number(port) + QStringLiteral(", 波特率 = ") +
           QString::number(baudrate);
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
    window_.ClearForScan();
    const ByteArray probe = device::ProbeFrame();
    window_.EnableAutoFind(false);

    release();
    oAC_ = std::make_unique<cAutoComm>(pump_);
    connect(oAC_.get(), &cAutoComm::StartDetect, this, &AutoFindCommand::oAC_StartDetect);
    connect(oAC_.get(), &cAutoComm::EndDetect, this, &AutoFindCommand::oAC_EndDetect);
    connect(oAC_.get(), &cAutoComm::RecvData, this, &AutoFindCommand::oAC_RecvData);
    connect(oAC_.get(), &cAutoComm::AllOK, this, &AutoFindCommand::oAC_AllOK);
    oAC_->LeaveOut([this](std::int32_t port) { return window_.IsNetworkPort(port); });
    exchange_.lendForAutoFind(*oAC_, probe);
    oAC_->StartAutoDetect();
}

void AutoFindCommand::oAC_StartDetect(int CurCommPort, int CurBaudrate) {
    window_.AppendMonitor(QStringLiteral("开始检测: ") + Attempt(CurCommPort, CurBaudrate));
}

void AutoFindCommand::oAC_EndDetect(int CurCommPort, int CurBaudrate, bool isOK) {
    window_.AppendMonitor(QStringLiteral("完成检测: ") + Attempt(CurCommPort, CurBaudrate) +
                          QStringLiteral(", ") +
                          (isOK ? QStringLiteral("通讯正常") : QStringLiteral("通讯超时")));
}

void AutoFindCommand::oAC_RecvData(ByteArray& outData, bool& isContinue) {
    window_.AppendMonitor(QStringLiteral("收到: \r\n    ") + oAC_->GetHEXString(outData));
    isContinue = false;
    window_.SelectPortAndRate(oAC_->ComPort(), oAC_->Baudrate());
}

void AutoFindCommand::oAC_AllOK() {
    window_.AppendMonitor(QStringLiteral("检测完成!"));
    release();
    window_.EnableAutoFind(true);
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
