// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "notice/Licence.h"
#include "serve/CheckReport.h"
#include "serve/ErrorLog.h"
#include "serve/FreedMemory.h"
#include "serve/Service.h"
#include "serve/http/Metrics.h"
#include "serve/poll/LineThreads.h"

#include <iostream>

int main(int argc, char** argv) {
    // Before any thread starts, so that the service's loop alone takes them.
    serve::blockServiceSignals();
    serve::oneHeapForAllThreads();
    try {
        const serve::Options options =
            serve::parseOptions(std::vector<std::string>(argv + 1, argv + argc));
        if (options.help) {
            std::cout << serve::helpText();
            return 0;
        }
        if (options.version) {
            std::cout << "tmctl-serve " << serve::serveVersion() << '\n' << notice::kLicence;
            return 0;
        }
        const serve::ServeConfig config = serve::loadConfig(options.config);
        if (options.check) {
            std::cout << serve::checkReport(config);
            int status = 0;
            for (const serve::CheckNote& note : serve::checkNotes(config)) {
                std::cerr << "tmctl-serve: " << note.text << '\n';
                status = note.fatal ? 2 : status;
            }
            return status;
        }
        const serve::Log log = serve::standardErrorLog();
        if (options.once) {
            std::cout << serve::renderMetrics(serve::pollOnce(config, serve::linkOpener(), log),
                                              serve::serveVersion());
            return 0;
        }
        return serve::runService(options, config, serve::linkOpener(), log);
    } catch (const serve::UsageError& error) {
        std::cerr << "tmctl-serve: " << error.what() << '\n';
        return 2;
    } catch (const serve::ConfigError& error) {
        std::cerr << "tmctl-serve: " << error.what() << '\n';
        return 2;
    }
}
