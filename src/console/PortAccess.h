#pragma once

#include <QString>
#include <QStringList>

#include <functional>

class PortMap;

// Serial devices that exist but that this user may not open. On Linux the
// usual cause is a user outside the device's group (dialout), and the console
// would otherwise only say "未发现串口!".
namespace PortAccess {

// errno of a read-write access() to a device, 0 when allowed.
using AccessProbe = std::function<int(const QString& device)>;

int SystemAccessError(const QString& device);

// One monitor line per device of the map that the probe refuses with EACCES,
// in the map's order, each device once, naming the fix.
QStringList PermissionWarnings(const PortMap& map, const AccessProbe& probe);

} // namespace PortAccess
