#pragma once

#include "modbus/ByteArray.h"

#include <QObject>

#include <memory>
#include <vector>

class EventPump;
class Exchange;
class cAutoComm;
class frmMain;

// The main window's auto-find command: its hidden button Command1 starts a scan
// over the port object and reply timer that the window's exchange lends, the
// scan's progress goes to the monitor, and the answering port and rate are
// selected in the port panel.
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
};
