// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "serve/Options.h"

#include <CLI/CLI.hpp>

#include <charconv>

namespace serve {

Listen parseListen(const std::string& text) {
    const auto colon = text.rfind(':');
    if (colon == std::string::npos) {
        throw UsageError("--listen " + text + ": HOST:PORT is needed");
    }
    std::string host = text.substr(0, colon);
    const std::string portText = text.substr(colon + 1);
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
        host = host.substr(1, host.size() - 2);
    }
    int port = 0;
    const auto [end, error] =
        std::from_chars(portText.data(), portText.data() + portText.size(), port);
    if (error != std::errc() || end != portText.data() + portText.size() || port < 0 ||
        port > 65535) {
        throw UsageError("--listen " + text + ": the port must be 0..65535 (0: any free one)");
    }
    return {host, port};
}

Options parseOptions(const std::vector<std::string>& args) {
    Options options;
    // Help and usage texts stay ours: CLI11 parses, its own printing is off.
    CLI::App app("tmctl-serve");
    app.set_help_flag();
    app.allow_extras();
    app.add_option("--config", options.config);
    app.add_option_function<std::string>(
        "--listen", [&options](const std::string& v) { options.listen = parseListen(v); });
    app.add_flag("--check", options.check);
    app.add_flag("--once", options.once);
    app.add_flag("-h,--help", options.help);
    app.add_flag("--version", options.version);
    // CLI11 takes the arguments last first.
    std::vector<std::string> reversed(args.rbegin(), args.rend());
    try {
        app.parse(reversed);
    } catch (const CLI::ArgumentMismatch& error) {
        // "--config: 1 required TEXT missing"
        const std::string what = error.what();
        throw UsageError(what.substr(0, what.find(':')) + " needs a value");
    } catch (const CLI::ParseError& error) {
        throw UsageError(std::string(error.what()) + " (see tmctl-serve --help)");
    }
    if (!app.remaining().empty()) {
        throw UsageError("unknown option '" + app.remaining().front() +
                         "' (see tmctl-serve --help)");
    }
    if (options.check && options.once) {
        throw UsageError("--check and --once exclude each other");
    }
    return options;
}

std::string helpText() {
    return "Usage: tmctl serve [--config FILE] [--listen HOST:PORT] [--check] [--once]\n"
           "Polls every temperature transmitter module of the configured lines and serves\n"
           "their readings to Prometheus on /metrics, a status page on /, and with an\n"
           "[mqtt] section to an MQTT broker.\n"
           "\n"
           "Options:\n"
           "  --config FILE       the configuration (TOML), default /etc/tmctl/serve.toml\n"
           "  --listen HOST:PORT  where to serve, default 127.0.0.1:" +
           std::to_string(kDefaultPort) +
           "\n"
           "  --check             check the configuration, print what would be polled\n"
           "                      (with each line's shortest round), open the MQTT\n"
           "                      password file as the service would\n"
           "  --once              poll every station once, print the metrics page, exit\n"
           "  --help              this text\n"
           "  --version           the version\n"
           "\n"
           "Signals: SIGTERM and SIGINT stop it, SIGHUP reads the configuration again.\n"
           "Exit status: 0 done, 1 cannot serve (address in use), 2 bad option or\n"
           "configuration.\n";
}

} // namespace serve
