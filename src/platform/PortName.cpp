// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "platform/PortName.h"

namespace {

#ifdef Q_OS_WIN
constexpr bool kWindowsNames = true;
#else
constexpr bool kWindowsNames = false;
#endif

} // namespace

QString WindowsPortName(int number) {
    if (number < 1) {
        return {};
    }
    return QStringLiteral("COM") + QString::number(number);
}

QString PortName(const PortMap& map, int number) {
    if constexpr (kWindowsNames) {
        return WindowsPortName(number);
    } else {
        return map.device(number);
    }
}
