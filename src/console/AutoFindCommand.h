// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "modbus/ByteArray.h"

#include <QObject>
#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

class EventPump;
class Exchange;
class cAutoComm;
class frmMain;

// The main window's auto-find command: its hidden button Command1 starts a scan
// over the port object and reply timer that the window's exchange lends, on the
// ports of the list that name a device; the scan's progress goes to the monitor,
// the answering port, rate and framing are selected in the port panel, and a last
// line says what was found or what was tried.
class AutoFindCommand : public QObject {
    Q_OBJECT
public:
    AutoFindCommand(frmMain& window, EventPump& pump, QObject* parent = nullptr);
    ~AutoFindCommand() override;

    // The running scan's scanner, or none.
    cAutoComm* oAC() const { return oAC_.get(); }

private:
    void Command1_Click();
    void oAC_StartDetect(int CurCommPort, int CurBaudrate);
    void oAC_EndDetect(int CurCommPort, int CurBaudrate, bool isOK);
    void oAC_RecvData(ByteArray& outData, bool& isContinue);
    void oAC_AllOK();
    void Unload();
    // "未找到模块" with the ports, rates and framings the scan went through.
    QString NotFoundLine() const;

    // Lets go of the scanner at once; it is destroyed as soon as no handler of it
    // is running, which may be later than this call.
    void release();
    void destroyIdle();

    frmMain& window_;
    Exchange& exchange_;
    EventPump& pump_;
    std::unique_ptr<cAutoComm> oAC_;
    std::vector<std::unique_ptr<cAutoComm>> retired_;
    bool unloaded_ = false;
    // The port numbers the running scan tries, and what it found.
    std::vector<std::int32_t> tried_;
    QString found_;
};
