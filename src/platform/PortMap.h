// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QList>
#include <QString>

class SettingsStore;

// Which device stands behind each port number. Explicit entries in section
// [Ports] ("COM3=/dev/ttyUSB0", or a gateway: "COM5=rtu+tcp://10.0.0.7:4001") come first; the
// system's serial devices then take the numbers that no entry holds, from 1 up, USB and ACM
// adapters first.
class PortMap {
public:
    struct Entry {
        int number = 0;
        QString device;
    };

    PortMap() = default;
    explicit PortMap(QList<Entry> entries);

    // Reads [Ports] and lists the system's devices (one file per system).
    static PortMap fromSystem(const SettingsStore& settings);
    // The same, with the system's device paths given (for tests).
    static PortMap build(const SettingsStore& settings, QStringList systemDevices);
    // Where the system numbers its ports itself (Windows' COMn): the gateways of
    // [Ports] first, then each of the system's ports at its own number where no
    // gateway holds it.
    static PortMap withSystemNumbers(const SettingsStore& settings, QList<Entry> systemPorts);

    // The device path for a port number, or an empty text.
    QString device(int number) const;
    const QList<Entry>& entries() const { return entries_; }
    // Whether the number names a network port rather than a device.
    bool isNetwork(int number) const { return isNetworkName(device(number)); }
    // "tcp://..." and "rtu+tcp://...": a gateway's address, never a path.
    static bool isNetworkName(const QString& device);

    // Orders device paths as the map numbers them: USB and ACM adapters first,
    // then the rest, each group by name with natural number order.
    static void sortDevices(QStringList& devices);

private:
    QList<Entry> entries_;
};
