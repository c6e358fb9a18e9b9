#include "cli/SerialDevice.h"

#include "cli/Exit.h"
#include "cli/LibModbusLink.h"

#include <cerrno>
#include <modbus/modbus.h>
#include <unistd.h>

namespace cli {

std::string systemDeviceName(const std::string& device) {
    return device;
}

bool deviceExists(const std::string& device) {
    return access(device.c_str(), F_OK) == 0;
}

void requireDevice(const std::string& device) {
    if (!deviceExists(device)) {
        throw Failure(Exit::Port, openFailure(device, ENOENT));
    }
}

std::string lastOpenFailure(const std::string& device) {
    return openFailure(device, errno);
}

LineFault lastLineFault(int error) {
    return {error == EIO || error == ECONNRESET || error == ENXIO || error == ENODEV,
            modbus_strerror(error)};
}

} // namespace cli
