#pragma once

#include "serve/Config.h"

#include <string>

namespace serve {

// What the service would poll, for --check: per line its port, settings, cadence,
// wait and gap, then its stations and the channels exported.
std::string checkReport(const ServeConfig& config);

} // namespace serve
