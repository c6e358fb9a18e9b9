// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QSet>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <optional>

class PortMap;

// Why a serial device cannot be opened, asked of the system: the user's rights,
// the group that owns the device, and who holds its lock file. On Linux the
// console would otherwise only say "未发现串口!" or nothing at all.
namespace PortAccess {

// The process named in a device's lock file, as Qt's serial port and tmctl
// write it: process id, program, host.
struct LockHolder {
    std::int64_t pid = 0;
    QString program;
    QString host;

    bool operator==(const LockHolder&) const = default;
};

// Where the answers come from; tests hand in their own.
struct Facts {
    // errno of a read-write access() to a device, 0 when allowed.
    std::function<int(const QString& device)> accessError;
    // The group that a user must join to open the device.
    std::function<QString(const QString& device)> owningGroup;
    // The live process that holds the device's lock, if any.
    std::function<std::optional<LockHolder>(const QString& device)> lockHolder;
};

int SystemAccessError(const QString& device);
// The device's own group ("dialout" on Debian, "uucp" elsewhere); "dialout"
// when the device cannot be asked or belongs to root.
QString SystemOwningGroup(const QString& device);
// The lock file in the first of Qt's lock folders that has one, when a live
// process (or one on another host) holds it.
std::optional<LockHolder> SystemLockHolder(const QString& device);
// The system's answers wherever `given` has none.
Facts WithSystemDefaults(Facts given);

// The line that names the fix for a device that the user may not open.
QString PermissionLine(const QString& device, const QString& group);

// One permission line per device of the map that the facts refuse with EACCES,
// in the map's order, skipping and then adding each device in `named`, so that
// a device is named once however often the list is made.
QStringList PermissionWarnings(const PortMap& map, const Facts& facts, QSet<QString>& named);

} // namespace PortAccess
