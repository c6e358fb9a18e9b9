// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The console's port map, loaded by tmctl only when a command needs it: Qt takes
// longer to load than a whole read takes on the line, so the tool itself goes
// without it.
#include "link/PortMapModule.h"

#include "platform/PortMap.h"
#include "platform/QtSettingsStore.h"

#include <QFileInfo>
#include <QSerialPortInfo>
#include <QSettings>

extern "C" void tmctl_list_ports(TmctlAddPort add, void* context) {
    // The console's own store, whatever the calling program is called.
    const QString file = QSettings(QSettings::NativeFormat, QSettings::UserScope,
                                   QStringLiteral("tmconsole"), QStringLiteral("tmconsole"))
                             .fileName();
    const QtSettingsStore settings(file);
    const PortMap map = PortMap::fromSystem(settings);
    const auto infos = QSerialPortInfo::availablePorts();
    for (const PortMap::Entry& entry : map.entries()) {
        // An entry may name its adapter through a by-id link.
        const QString real = QFileInfo(entry.device).canonicalFilePath();
        QString description;
        for (const QSerialPortInfo& info : infos) {
            if (info.systemLocation() == entry.device || info.systemLocation() == real) {
                description = info.description();
            }
        }
        add(context, entry.number, entry.device.toUtf8().constData(),
            description.toUtf8().constData());
    }
}
