#include "console/PortAccess.h"

#include "platform/PortMap.h"

#include <QSet>

#include <cerrno>

#ifdef Q_OS_UNIX
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace PortAccess {

namespace {

// The group that owns the device, which the user must join; "dialout" on
// Debian-family systems, "uucp" on some others.
QString OwningGroup(const QString& device) {
#ifdef Q_OS_UNIX
    struct stat info {};
    if (::stat(device.toLocal8Bit().constData(), &info) == 0) {
        // A device of group root is not one a user is meant to join for.
        const group* g = ::getgrgid(info.st_gid);
        if (g && info.st_gid != 0) {
            return QString::fromLocal8Bit(g->gr_name);
        }
    }
#else
    Q_UNUSED(device);
#endif
    return QStringLiteral("dialout");
}

QString UserName() {
#ifdef Q_OS_UNIX
    if (const passwd* pw = ::getpwuid(::geteuid())) {
        return QString::fromLocal8Bit(pw->pw_name);
    }
#endif
    return QStringLiteral("用户名");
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

QStringList PermissionWarnings(const PortMap& map, const AccessProbe& probe) {
    QStringList lines;
    QSet<QString> named;
    for (const PortMap::Entry& entry : map.entries()) {
        // A gateway's address is no device to be allowed to.
        if (PortMap::isNetworkName(entry.device) || named.contains(entry.device) ||
            probe(entry.device) != EACCES) {
            continue;
        }
        named.insert(entry.device);
        const QString group = OwningGroup(entry.device);
        lines.append(QStringLiteral(
                         "无权访问串口 %1：请将用户加入 %2 组（sudo usermod -aG %2 %3）后重新登录")
                         .arg(entry.device, group, UserName()));
    }
    return lines;
}

} // namespace PortAccess
