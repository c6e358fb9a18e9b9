// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

// tmctl-serve's command line, the input split at NUL bytes into its arguments:
// options within range, or a usage error with a message, never a crash or an
// exception of another kind.
#include "serve/Options.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<std::string> args(1);
    for (std::size_t i = 0; i < size; ++i) {
        if (data[i] == '\0') {
            args.emplace_back();
        } else {
            args.back() += static_cast<char>(data[i]);
        }
    }
    try {
        const serve::Options options = serve::parseOptions(args);
        if (options.listen.port < 0 || options.listen.port > 65535 ||
            (options.check && options.once)) {
            std::abort();
        }
    } catch (const serve::UsageError& error) {
        if (std::string(error.what()).empty()) {
            std::abort();
        }
    }
    return 0;
}
