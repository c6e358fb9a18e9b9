// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "platform/PortMap.h"

#include "link/SystemPorts.h"

PortMap PortMap::fromSystem(const SettingsStore& settings) {
    // The registry's list of serial ports, each at the number Windows gave it.
    QList<Entry> ports;
    for (const links::PortInfo& port : links::systemPorts()) {
        ports.append({port.number, QString::fromStdString(links::comName(port.number))});
    }
    return withSystemNumbers(settings, ports);
}
