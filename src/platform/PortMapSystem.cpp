// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "platform/PortMap.h"

#include <QFile>
#include <QFileInfo>
#include <QSerialPortInfo>

namespace {

// Legacy 8250 ports are registered whether or not a UART is fitted; the kernel
// reports type 0 (PORT_UNKNOWN) for those with no hardware behind them.
bool isPhantomLegacyPort(const QString& device) {
    const QString name = QFileInfo(device).fileName();
    if (!name.startsWith(QLatin1String("ttyS"))) {
        return false;
    }
    QFile type(QStringLiteral("/sys/class/tty/%1/type").arg(name));
    if (!type.open(QIODevice::ReadOnly)) {
        return false;
    }
    return type.readAll().trimmed() == "0";
}

} // namespace

PortMap PortMap::fromSystem(const SettingsStore& settings) {
    QStringList devices;
    for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts()) {
        const QString device = info.systemLocation();
        if (!isPhantomLegacyPort(device)) {
            devices.append(device);
        }
    }
    return build(settings, devices);
}
