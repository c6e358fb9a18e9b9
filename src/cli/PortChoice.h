#pragma once

#include "cli/Environment.h"

#include <optional>
#include <string>
#include <vector>

namespace cli {

// "COM3" -> 3; anything else -> 0.
int comNumber(const std::string& name);
// "COM3", or an empty text for 0.
std::string comName(int number);

// The device for --port: a path as given, COMn through the port map, or, with no
// --port, the only port there is. Throws Failure: Port when COMn names nothing or
// there is no port at all, Usage when several ports leave the choice open.
std::string choosePort(const std::optional<std::string>& port,
                       const std::function<std::vector<PortInfo>()>& listPorts);

} // namespace cli
