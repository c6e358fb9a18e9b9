// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The service's configuration, the whole way from bytes to what it polls: any bytes
// give a configuration whose every value lies within its range, or one ConfigError
// of one line naming the file; never a crash, a stack overflow, a read past the
// buffer or another exception.
#include "serve/config/Config.h"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    serve::ServeConfig config;
    try {
        config = serve::parseConfig(text, "f.toml", "fuzz-host");
    } catch (const serve::ConfigError& error) {
        const std::string what = error.what();
        if (what.rfind("f.toml", 0) != 0 || what.find('\n') != std::string::npos) {
            std::abort();
        }
        return 0;
    }
    if (config.lines.empty()) {
        std::abort();
    }
    for (const serve::LineConfig& line : config.lines) {
        if (line.name.empty() || line.port.empty() || line.stations.empty() ||
            line.interval <= std::chrono::microseconds(0)) {
            std::abort();
        }
        for (const serve::StationConfig& station : line.stations) {
            if (station.address < 1 || station.address > 247) {
                std::abort();
            }
        }
    }
    return 0;
}
