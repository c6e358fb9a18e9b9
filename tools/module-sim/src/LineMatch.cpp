// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "modulesim/LineMatch.h"

namespace modulesim {

std::optional<speed_t> termiosSpeed(int baud) {
    switch (baud) {
    case 300:
        return B300;
    case 600:
        return B600;
    case 1200:
        return B1200;
    case 2400:
        return B2400;
    case 4800:
        return B4800;
    case 9600:
        return B9600;
    case 19200:
        return B19200;
    case 38400:
        return B38400;
    case 57600:
        return B57600;
    case 115200:
        return B115200;
    default:
        return std::nullopt;
    }
}

namespace {

bool parityMatches(const termios& master, const LineSettings& module) {
    const bool odd = (master.c_cflag & PARODD) != 0;
    if (odd != (module.parityIndex == kOddParity)) {
        return false;
    }
    const bool parityOn = (master.c_cflag & PARENB) != 0 || (master.c_iflag & INPCK) != 0;
    return !(parityOn && module.parityIndex == kNoParity);
}

} // namespace

bool lineMatches(const termios& master, const LineSettings& module) {
    const auto speed = termiosSpeed(module.baudRate());
    if (!speed || cfgetospeed(&master) != *speed) {
        return false;
    }
    const bool twoStopBits = (master.c_cflag & CSTOPB) != 0;
    return twoStopBits == (module.stopBitIndex != 0) && parityMatches(master, module);
}

tcflag_t parityFlags(const LineSettings& module) {
    if (module.parityIndex == kNoParity) {
        return 0;
    }
    return module.parityIndex == kOddParity ? PARENB | PARODD : PARENB;
}

} // namespace modulesim
