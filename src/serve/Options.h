// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <stdexcept>
#include <string>
#include <vector>

namespace serve {

// Loopback, so that nothing is exposed unasked. 10247: outside the 9100-9999
// range that Prometheus's exporters have taken in full.
inline constexpr int kDefaultPort = 10247;
inline constexpr const char* kDefaultConfig = "/etc/tmctl/serve.toml";

struct Listen {
    std::string host = "127.0.0.1";
    int port = kDefaultPort;
    bool operator==(const Listen&) const = default;
};

struct Options {
    std::string config = kDefaultConfig;
    Listen listen;
    bool check = false;
    bool once = false;
    bool help = false;
    bool version = false;
};

class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The arguments after the program name (after "serve" when tmctl hands them on).
Options parseOptions(const std::vector<std::string>& args);
// "HOST:PORT", "[::1]:PORT" or ":PORT" (every address).
Listen parseListen(const std::string& text);

std::string helpText();

} // namespace serve
