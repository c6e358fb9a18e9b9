// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "console/PortAccess.h"

#include "platform/PortMap.h"

#include <QLockFile>

#include <array>
#include <cerrno>

#ifdef Q_OS_UNIX
#include <csignal>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace PortAccess {

namespace {

const QString kDefaultGroup = QStringLiteral("dialout");

QString UserName() {
#ifdef Q_OS_UNIX
    if (const passwd* pw = ::getpwuid(::geteuid())) {
        return QString::fromLocal8Bit(pw->pw_name);
    }
#endif
    return QStringLiteral("用户名");
}

QString HostName() {
#ifdef Q_OS_UNIX
    std::array<char, 256> host{};
    if (::gethostname(host.data(), host.size() - 1) == 0) {
        return QString::fromLocal8Bit(host.data());
    }
#endif
    return {};
}

// A lock whose process is gone is stale: Qt's serial port takes the device
// over it. A process on another host cannot be asked, so it counts as live.
bool Live(const LockHolder& holder) {
#ifdef Q_OS_UNIX
    if (holder.host != HostName()) {
        return true;
    }
    return ::kill(static_cast<pid_t>(holder.pid), 0) == 0 || errno == EPERM;
#else
    Q_UNUSED(holder);
    return true;
#endif
}

} // namespace

int SystemAccessError(const QString& device) {
#ifdef Q_OS_UNIX
    if (::access(device.toLocal8Bit().constData(), R_OK | W_OK) == 0) {
        return 0;
    }
    return errno;
#else
    Q_UNUSED(device);
    return 0;
#endif
}

QString SystemOwningGroup(const QString& device) {
#ifdef Q_OS_UNIX
    struct stat info {};
    if (::stat(device.toLocal8Bit().constData(), &info) == 0 && info.st_gid != 0) {
        if (const group* g = ::getgrgid(info.st_gid)) {
            return QString::fromLocal8Bit(g->gr_name);
        }
    }
#else
    Q_UNUSED(device);
#endif
    return kDefaultGroup;
}

std::optional<LockHolder> SystemLockHolder(const QString& device) {
    // Qt's serial port names the lock after the device without "/dev/", with
    // underscores for slashes, and looks for it in these folders in this order.
    static const std::array<const char*, 8> kFolders = {
        "/var/lock", "/etc/locks", "/var/spool/locks",  "/var/spool/uucp",
        "/tmp",      "/var/tmp",   "/var/lock/lockdev", "/run/lock"};
    QString name = device;
    if (name.startsWith(QStringLiteral("/dev/"))) {
        name.remove(0, 5);
    }
    name.replace(QLatin1Char('/'), QLatin1Char('_'));
    for (const char* folder : kFolders) {
        const QString path = QString::fromLatin1(folder) + QStringLiteral("/LCK..") + name;
        LockHolder holder;
        qint64 pid = 0;
        if (QLockFile(path).getLockInfo(&pid, &holder.host, &holder.program)) {
            holder.pid = pid;
            return Live(holder) ? std::optional(holder) : std::nullopt;
        }
    }
    return std::nullopt;
}

Facts WithSystemDefaults(Facts given) {
    if (!given.accessError) {
        given.accessError = &SystemAccessError;
    }
    if (!given.owningGroup) {
        given.owningGroup = &SystemOwningGroup;
    }
    if (!given.lockHolder) {
        given.lockHolder = &SystemLockHolder;
    }
    return given;
}

QString PermissionLine(const QString& device, const QString& group) {
    return QStringLiteral("无权访问串口 %1：请将用户加入 %2 组（sudo usermod -aG %2 %3）后重新登录")
        .arg(device, group, UserName());
}

QStringList PermissionWarnings(const PortMap& map, const Facts& facts, QSet<QString>& named) {
    QStringList lines;
    for (const PortMap::Entry& entry : map.entries()) {
        // A gateway's address is no device to be allowed to.
        if (PortMap::isNetworkName(entry.device) || named.contains(entry.device) ||
            facts.accessError(entry.device) != EACCES) {
            continue;
        }
        named.insert(entry.device);
        lines.append(PermissionLine(entry.device, facts.owningGroup(entry.device)));
    }
    return lines;
}

} // namespace PortAccess
