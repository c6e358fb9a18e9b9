// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "platform/PortMap.h"

#include "modbus/NetworkPort.h"
#include "platform/SettingsStore.h"

#include <QFileInfo>
#include <QSet>

#include <algorithm>
#include <tuple>

namespace {

const QString kPortsSection = QStringLiteral("Ports");

// "COM12" -> 12; anything else -> 0.
int portNumberOf(const QString& name) {
    if (!name.startsWith(QLatin1String("COM"), Qt::CaseInsensitive)) {
        return 0;
    }
    bool ok = false;
    const int n = name.mid(3).toInt(&ok);
    return ok && n > 0 ? n : 0;
}

bool isAdapter(const QString& device) {
    const QString name = QFileInfo(device).fileName();
    return name.startsWith(QLatin1String("ttyUSB")) || name.startsWith(QLatin1String("ttyACM"));
}

// A device by its own path, so that an entry naming it through a link
// (/dev/serial/by-id/...) and the system's name for it are one device.
QString devicePath(const QString& device) {
    const QFileInfo info(device);
    const QString real = info.canonicalFilePath();
    return real.isEmpty() ? info.absoluteFilePath() : real;
}

} // namespace

PortMap::PortMap(QList<Entry> entries) : entries_(std::move(entries)) {}

void PortMap::sortDevices(QStringList& devices) {
    // Natural order, so that ttyS2 comes before ttyS10: the stem, then the
    // trailing number as a number.
    const auto key = [](const QString& device) {
        qsizetype stem = device.size();
        while (stem > 0 && device[stem - 1].isDigit()) {
            --stem;
        }
        return std::make_tuple(!isAdapter(device), device.left(stem),
                               device.mid(stem).toULongLong(), device);
    };
    std::stable_sort(devices.begin(), devices.end(),
                     [&](const QString& a, const QString& b) { return key(a) < key(b); });
}

PortMap PortMap::build(const SettingsStore& settings, QStringList systemDevices) {
    QList<Entry> entries;
    QSet<int> taken;
    QSet<QString> named;
    for (const QString& key : settings.names(kPortsSection)) {
        const int number = portNumberOf(key);
        const QString device = settings.value(kPortsSection, key, QString()).trimmed();
        if (number == 0 || device.isEmpty() || taken.contains(number)) {
            continue;
        }
        entries.append({number, device});
        taken.insert(number);
        if (!isNetworkName(device)) {
            named.insert(devicePath(device));
        }
    }

    sortDevices(systemDevices);
    int next = 1;
    for (const QString& device : systemDevices) {
        if (named.contains(devicePath(device))) {
            continue;
        }
        while (taken.contains(next)) {
            ++next;
        }
        entries.append({next, device});
        taken.insert(next);
    }
    std::sort(entries.begin(), entries.end(),
              [](const Entry& a, const Entry& b) { return a.number < b.number; });
    return PortMap(entries);
}

PortMap PortMap::withSystemNumbers(const SettingsStore& settings, QList<Entry> systemPorts) {
    QList<Entry> entries;
    QSet<int> taken;
    for (const QString& key : settings.names(kPortsSection)) {
        const int number = portNumberOf(key);
        const QString device = settings.value(kPortsSection, key, QString()).trimmed();
        // A device path names nothing here: the system's number is the port.
        if (number == 0 || !isNetworkName(device) || taken.contains(number)) {
            continue;
        }
        entries.append({number, device});
        taken.insert(number);
    }
    for (const Entry& port : systemPorts) {
        if (port.number > 0 && !taken.contains(port.number)) {
            entries.append(port);
            taken.insert(port.number);
        }
    }
    std::sort(entries.begin(), entries.end(),
              [](const Entry& a, const Entry& b) { return a.number < b.number; });
    return PortMap(entries);
}

bool PortMap::isNetworkName(const QString& device) {
    return IsNetworkPortName(device.toStdString());
}

QString PortMap::device(int number) const {
    for (const Entry& entry : entries_) {
        if (entry.number == number) {
            return entry.device;
        }
    }
    return {};
}
