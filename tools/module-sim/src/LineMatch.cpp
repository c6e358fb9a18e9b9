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

bool lineMatches(const termios& master, const LineSettings& module) {
    const auto speed = termiosSpeed(module.baudRate());
    if (!speed || cfgetospeed(&master) != *speed) {
        return false;
    }
    const bool twoStopBits = (master.c_cflag & CSTOPB) != 0;
    return twoStopBits == (module.stopBitIndex != 0);
}

} // namespace modulesim
