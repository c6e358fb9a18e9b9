#include "cli/OpenLink.h"

#include "cli/Exit.h"
#include "cli/LibModbusLink.h"
#include "cli/NetworkLink.h"
#include "modbus/NetworkPort.h"

namespace cli {

std::unique_ptr<ModbusLink> openLink(const std::string& port, const Line& line,
                                     std::chrono::milliseconds timeout) {
    const auto parsed = ParseNetworkPort(port);
    if (const auto* error = std::get_if<PortNameError>(&parsed)) {
        throw Failure(Exit::Usage, error->message);
    }
    if (const auto* network = std::get_if<NetworkPort>(&parsed)) {
        return std::make_unique<NetworkLink>(*network, line, timeout);
    }
    return std::make_unique<LibModbusLink>(port, line, timeout);
}

} // namespace cli
