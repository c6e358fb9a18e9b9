// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "console/frmMain.h"

#include "console/MonitorNotes.h"
#include "console/PortAccess.h"
#include "console/TrendWindow.h"
#include "serial/cComm.h"

#include <QAction>
#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>

namespace {

const QString kConfig = QStringLiteral("Config");
const QString kComPort = QStringLiteral("ComPort");
const QString kBaudrate = QStringLiteral("Baudrate");
const QString kPortPrefix = QStringLiteral("COM");
// Each entry's tool tip is the device behind it.
constexpr int kDeviceRole = Qt::ToolTipRole;

// A stored list position: both values are zero-based, so the entry chosen last
// is the one restored and an absent value selects the first entry. Anything
// else that the open command never writes (not a number, negative, beyond the
// list) selects nothing.
int StoredPosition(const QString& stored, int entries) {
    bool ok = false;
    const int position = stored.trimmed().toInt(&ok, 10);
    return ok && position >= 0 && position < entries ? position : -1;
}

int StoredPosition(const SettingsStore& settings, const QString& name, int entries) {
    return StoredPosition(settings.value(kConfig, name, QStringLiteral("0")), entries);
}

bool IsPosition(const QString& stored) {
    bool ok = false;
    stored.trimmed().toLongLong(&ok, 10);
    return ok;
}

} // namespace

void frmMain::Load() {
    AllowMonitor = true;
    StopBit->setCurrentIndex(0);
    Parity->setCurrentIndex(0);
    exchange_->createPort();
    SetButtonState();
    ShowPermissionWarnings();
    ListPorts();
    RestoreBaudrate();
}

void frmMain::ShowPermissionWarnings() {
    if (!services_.portMap) {
        return;
    }
    for (const QString& line :
         PortAccess::PermissionWarnings(*services_.portMap, portFacts_, warnedDevices_)) {
        AppendMonitor(line);
    }
}

void frmMain::ListPorts() {
    if (FillPortList() <= 0) {
        services_.messages.information(QStringLiteral("警告"), QStringLiteral("未发现串口!"));
        return;
    }
    // Stored by name since the port list can change between runs; a number is
    // the list position that earlier versions stored.
    const QString stored = services_.settings.value(kConfig, kComPort, QStringLiteral("0"));
    ComboPort->setCurrentIndex(IsPosition(stored) ? StoredPosition(stored, ComboPort->count())
                                                  : PortEntry(stored.trimmed()));
}

QString frmMain::PortName(int entry) const {
    const QString device = ComboPort->itemData(entry, kDeviceRole).toString();
    return device.isEmpty() ? ComboPort->itemText(entry) : device;
}

int frmMain::PortEntry(const QString& name) const {
    if (name.isEmpty()) {
        return -1;
    }
    for (int entry = 0; entry < ComboPort->count(); ++entry) {
        if (PortName(entry) == name) {
            return entry;
        }
    }
    return ComboPort->findText(name, Qt::MatchFixedString);
}

void frmMain::ComboPort_Opening() {
    // Enumerating closes every port number, so never while one is open.
    if (!exchange_->hasPort() || exchange_->portOpen()) {
        return;
    }
    // The chosen port is kept by its name: when an adapter before it goes, or an
    // entry is added to the map, it moves to another number.
    const QString chosen =
        ComboPort->currentIndex() < 0 ? QString() : PortName(ComboPort->currentIndex());
    if (services_.rescanPorts) {
        services_.rescanPorts();
    }
    // An adapter plugged in since the load is named as the load names them.
    ShowPermissionWarnings();
    FillPortList();
    ComboPort->setCurrentIndex(PortEntry(chosen));
}

std::vector<std::int32_t> frmMain::AutoFindPorts() {
    ComboPort_Opening();
    std::vector<std::int32_t> ports;
    for (int entry = 0; entry < ComboPort->count(); ++entry) {
        const std::int32_t number = ComboPort->itemText(entry).mid(kPortPrefix.size()).toInt();
        if (!IsNetworkPort(number)) {
            ports.push_back(number);
        }
    }
    return ports;
}

std::int32_t frmMain::FillPortList() {
    std::vector<std::int32_t> ports;
    const std::int32_t count = oComm().GetComPortList(ports);
    ComboPort->clear();
    ComboPort->setToolTip(QString());
    QStringList devices;
    for (std::int32_t i = 0; i < count; ++i) {
        const std::int32_t number = ports[static_cast<std::size_t>(i)];
        const QString entry = kPortPrefix + QString::number(number);
        ComboPort->addItem(entry);
        if (services_.portMap) {
            const QString device = services_.portMap->device(number);
            ComboPort->setItemData(i, device, kDeviceRole);
            devices.append(entry + QStringLiteral(" = ") + device);
        }
    }
    if (!devices.isEmpty()) {
        ComboPort->setToolTip(devices.join(QLatin1Char('\n')));
    }
    return count;
}

void frmMain::RestoreBaudrate() {
    Combt->setCurrentIndex(StoredPosition(services_.settings, kBaudrate, Combt->count()));
}

void frmMain::SetButtonState() {
    const bool open = exchange_->portOpen();
    ComboPort->setEnabled(!open);
    cmdOpenPort->setEnabled(!open);
    cmdClosePort->setEnabled(open);
}

void frmMain::cmdOpenPort_Click() {
    const QString port = ComboPort->currentText();
    if (port.isEmpty() || !exchange_->hasPort()) {
        return;
    }
    const std::int32_t number = port.mid(kPortPrefix.size()).toInt();
    const std::int32_t baud = Combt->currentText().toInt();
    const std::int32_t result =
        oComm().OpenComm(number, baud, StopBit->currentIndex(), Parity->currentIndex());
    if (result == cComm::Failed || result == cComm::NoBaudCode) {
        const QString device = services_.portMap ? services_.portMap->device(number) : QString();
        AppendMonitor(MonitorNotes::OpenFailureLine(port, device, baud, portFacts_));
    }
    SetButtonState();
    services_.settings.setValue(kConfig, kComPort, PortName(ComboPort->currentIndex()));
    services_.settings.setValue(kConfig, kBaudrate, QString::number(Combt->currentIndex()));
    Command1->setEnabled(false);
}

void frmMain::cmdClosePort_Click() {
    exchange_->closePort();
    emit lineLost(QStringLiteral("串口已关闭，曲线已停止"));
    SetButtonState();
    Command1->setEnabled(true);
}

void frmMain::PortLost() {
    const std::int32_t number = oComm().portNumber();
    QString name = kPortPrefix + QString::number(number);
    const QString device = services_.portMap ? services_.portMap->device(number) : QString();
    if (!device.isEmpty()) {
        name += QStringLiteral(" (%1)").arg(device);
    }
    AppendMonitor(QStringLiteral("串口 %1 已断开，请检查连接后重新打开").arg(name));
    cmdClosePort_Click();
}

void frmMain::Unload() {
    if (unloaded_) {
        return;
    }
    unloaded_ = true;
    emit unloading();
    trend_.reset();
    exchange_->closeForUnload();
    // The scanner goes once the port is closed, and before the port object it
    // borrows.
    emit portClosedByUnload();
    exchange_->releasePort();
}

void frmMain::SelectLine(int port, int baudrate, int stopBitIndex, int parityIndex) {
    const int entry =
        ComboPort->findText(QStringLiteral("COM") + QString::number(port), Qt::MatchExactly);
    if (entry >= 0) {
        ComboPort->setCurrentIndex(entry);
    }
    for (int i = 0; i < Combt->count(); ++i) {
        bool ok = false;
        const int rate = Combt->itemText(i).toInt(&ok);
        if (ok && rate == baudrate) {
            Combt->setCurrentIndex(i);
            break;
        }
    }
    StopBit->setCurrentIndex(stopBitIndex);
    Parity->setCurrentIndex(parityIndex);
}

void frmMain::buildPortMenu() {
    portMenu_ = new QMenu(this);
    portMenu_->setObjectName(QStringLiteral("portMenu"));
    autoFindAction_ = portMenu_->addAction(Command1->text());
    autoFindAction_->setObjectName(QStringLiteral("autoFindAction"));
    // The same press as the hidden button's, so the same command runs.
    connect(autoFindAction_, &QAction::triggered, Command1, &QPushButton::click);
    Frame1->setContextMenuPolicy(Qt::CustomContextMenu);
    // The lists have no menu of their own: a right-click on them is the panel's.
    for (QComboBox* list : {ComboPort, Combt, StopBit, Parity}) {
        list->setContextMenuPolicy(Qt::NoContextMenu);
    }
    connect(Frame1, &QWidget::customContextMenuRequested, this, &frmMain::ShowPortMenu);
}

void frmMain::ShowPortMenu(const QPoint& at) {
    autoFindAction_->setEnabled(Command1->isEnabled());
    portMenu_->popup(Frame1->mapToGlobal(at));
}

void frmMain::EnableAutoFind(bool enabled) {
    Command1->setEnabled(enabled);
}
