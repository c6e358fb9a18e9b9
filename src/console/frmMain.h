// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "console/ConsoleServices.h"
#include "console/Exchange.h"
#include "console/ReplyDecoder.h"
#include "console/frmMainControls.h"
#include "device/Requests.h"
#include "modbus/ByteArray.h"
#include "serial/cComm.h"

#include <QSet>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class CalibrationDialog;
class QAction;
class QMenu;
class TrendWindow;

// The console's one window: the port panel, a frame per module setting or
// reading with its buttons, and the monitor. The controls are private; each
// carries its member name as its Qt object name, by which tests find it.
class frmMain : public QWidget {
    Q_OBJECT
public:
    explicit frmMain(ConsoleServices services, QWidget* parent = nullptr);
    ~frmMain() override;

    // The load sequence: creates oComm, lists the ports, restores the stored
    // list positions. Runs once, before the window is first shown.
    void Load();

    // The port, the reply timer, the turns on the line and the pending request.
    Exchange& exchange() { return *exchange_; }
    // The serial port object: exists from Load() until the unload.
    cComm& oComm() { return exchange_->port(); }
    // Reply timer (300 ms, stopped until an OnComm); the scanner borrows it.
    Timer& Timer1() { return exchange_->replyTimer(); }
    // Poll timer lent to oComm.
    Timer& timerPCComm() { return exchange_->pollTimer(); }

    // Frame lines ("发送: ", "接收: ") go to the monitor only while this is set.
    bool AllowMonitor = false;
    // The monitor keeps the newest lines, dropping the oldest: at one sample a
    // second the trend would otherwise grow it by about 5 MB an hour.
    static constexpr int kMonitorLines = 100'000;
    // Appends line and a line break at the end of the monitor, continuing a last
    // line that has no break. The end stays in view unless the user holds a
    // selection or has scrolled up; then neither moves, and scrolling back to
    // the end follows it again.
    void AppendMonitor(const QString& line);

    // The pending request as its integer code: -1 auto-find, 0 a write, or a read's.
    std::int32_t PendingCmd() const { return PendingCmdOf(exchange_->pending()); }
    void setPendingCmd(std::int32_t code) { exchange_->expect(PendingRequestOf(code)); }

    // Nums = a * 256 + B as a signed 16-bit value.
    void byte_to_Integer(float& Nums, std::uint8_t a, std::uint8_t B);
    std::vector<std::int32_t> initArr_Long(const QString& sArr);

    enum class SampleSend { Sent, Busy, PortClosed, BadAddress };
    // The trend's sample: the request of 读取所有, without a message box.
    SampleSend SendTrendSample();
    // A request of the calibration's in a sample turn, as the trend's samples go:
    // `frame` for the window's station, its reply awaited as `expected`.
    SampleSend SendSampleRequest(const PendingRequest& expected,
                                 const std::function<ByteArray(std::uint8_t station)>& frame);
    // The "温度曲线" window, once opened.
    TrendWindow* trendWindow() const { return trend_.get(); }

    // ComboPort and cmdOpenPort enabled exactly while the port is closed,
    // cmdClosePort while it is open.
    void SetButtonState();

    // Whether the port map names a gateway's address behind the number: auto-find
    // leaves such ports out, since a gateway's serial rate is its own setting.
    bool IsNetworkPort(std::int32_t number) const {
        return services_.portMap && services_.portMap->isNetwork(number);
    }

    // What the auto-find command does to the window.
    // The port list made again as its opening makes it; the numbers it lists
    // that name a serial device rather than a gateway.
    std::vector<std::int32_t> AutoFindPorts();
    // Selects the entry "COM<port>" of ComboPort, the first Combt entry equal to
    // baudrate, and the StopBit and Parity entries at the positions given; a
    // selection without such an entry stays as it was.
    void SelectLine(int port, int baudrate, int stopBitIndex, int parityIndex);
    void EnableAutoFind(bool enabled);

signals:
    // Raised by the unload while the port is still open.
    void unloading();
    // Raised by the unload once the port is closed and before oComm is released,
    // so that a scanner holding oComm lets go of it first.
    void portClosedByUnload();
    // The hidden auto-find button Command1 was pressed.
    void autoFindClicked();
    // The line is gone for the trend: the port closed or auto-find began.
    void lineLost(const QString& reason);

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
#define FRMMAIN_DECLARE_CONTROL(Type, name) Type* name = nullptr;
    FRMMAIN_CONTROLS(FRMMAIN_DECLARE_CONTROL)
#undef FRMMAIN_DECLARE_CONTROL

    // Creates the controls and gives each its member name as its object name.
    void buildControls();
    void connectHandlers();
    void connectCommandButtons();

    // Port panel.
    void cmdOpenPort_Click();
    void cmdClosePort_Click();
    void Unload();
    void ListPorts();
    void ComboPort_Opening();
    // The name by which an entry's port is stored and found again: the device or
    // gateway the map names behind it, else the entry's text ("COM9").
    QString PortName(int entry) const;
    // The entry of the port with that name, or -1.
    int PortEntry(const QString& name) const;
    // Fills the port list with the ports that open now; returns their count.
    std::int32_t FillPortList();
    // A port that stopped taking frames: one monitor line, and the panel as
    // after a close, so that the user can open it again once it is back.
    void PortLost();
    void RestoreBaudrate();
    // Names each device of the map that this user may not open, once.
    void ShowPermissionWarnings();
    // The port panel's context menu: the auto-find command, where the hidden
    // button cannot be reached.
    void buildPortMenu();
    void ShowPortMenu(const QPoint& at);

    // Monitor.
    void Command23_Click();

    void cmdTrend_Click();
    void cmdCalibrate_Click();

    // Command sender.
    void SendRead(const device::Read& read);
    // Clears the fields that the read's reply will fill (bt keeps its selection),
    // but those in `keep`.
    void ClearForRead(const device::Read& read, const std::vector<ReplyDecoder::Field>& keep = {});
    // A trend sample's reply was handled or its wait ended: the channel fields
    // that its reply did not fill are blanked, so that a failed sample never
    // leaves an earlier value looking current.
    void TrendSampleEnded();
    void SendListWrite(QComboBox* list, device::Quantity quantity);
    void SendOffsetWrite(int channel);
    void SendWrite(const std::optional<ByteArray>& frame);
    void Command19_Click();
    void Command21_Click();
    void Command24_Click();
    void Command38_Click();
    void bt_Change();
    // The station byte every request goes to, or a message and nothing.
    std::optional<std::uint8_t> Station();
    // A channel's offset field as its register value, or a message and nothing.
    std::optional<std::uint16_t> OffsetRegister(int channel);
    void SendCommand(const ByteArray& frame);

    // Reply handling: the exchange's decoded reply into the fields, and logged.
    void HandleReply(const ReplyDecoder::Result& result, const ByteArray& reply);
    // A request's wait ended with nothing come back.
    void NoReply(const ByteArray& request);
    void Apply(const ReplyDecoder::FieldUpdate& update);

    // The control that shows each field, found by the field's key.
    struct FieldControl {
        ReplyDecoder::Field field;
        QLineEdit* text = nullptr;
        QComboBox* list = nullptr;
        // A read clears the field before it is sent; bt keeps its selection.
        bool clearedByRead = true;
    };
    void listFieldControls();
    const FieldControl& controlOf(ReplyDecoder::Field field) const;
    std::vector<FieldControl> fieldControls_;
    // The fields that the awaited sample's reply filled, and its read (none for a write).
    std::vector<ReplyDecoder::Field> sampleFilled_;
    std::optional<device::Read> sampleRead_;

    ConsoleServices services_;
    // The services' reasons for a port that will not open, the system's where
    // none was given.
    PortAccess::Facts portFacts_;
    // Devices already named as not permitted, so that each is named once.
    QSet<QString> warnedDevices_;
    std::unique_ptr<Exchange> exchange_;
    // After what it uses, so that it goes first.
    std::unique_ptr<TrendWindow> trend_;
    std::unique_ptr<CalibrationDialog> calibration_;
    QMenu* portMenu_ = nullptr;
    QAction* autoFindAction_ = nullptr;
    bool unloaded_ = false;
    bool centred_ = false;
};
