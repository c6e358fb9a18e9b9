#pragma once

#include "cli/Line.h"
#include "cli/ModbusLink.h"

#include <chrono>
#include <memory>
#include <string>

namespace cli {

// The link for a port by its name: a network gateway for tcp:// and rtu+tcp://
// (throws Failure (Usage) with the reason for such a name that does not parse),
// else the serial device on libmodbus. Throws Failure (Port) when it cannot open.
std::unique_ptr<ModbusLink> openLink(const std::string& port, const Line& line,
                                     std::chrono::milliseconds timeout);

} // namespace cli
