#include "serve/Service.h"

#include "serve/Http.h"
#include "serve/LineThreads.h"
#include "serve/Notify.h"
#include "serve/Pages.h"
#include "serve/StatusBoard.h"

#include <csignal>
#include <memory>

namespace serve {

namespace {

constexpr std::chrono::seconds kLongestWait{1};

sigset_t serviceSignals() {
    sigset_t set;
    sigemptyset(&set);
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
        sigaddset(&set, signal);
    }
    return set;
}

std::string summary(const ServeConfig& config) {
    std::size_t stations = 0;
    for (const LineConfig& line : config.lines) {
        stations += line.stations.size();
    }
    return "configuration " + config.file + " loaded: " + std::to_string(config.lines.size()) +
           (config.lines.size() == 1 ? " line, " : " lines, ") + std::to_string(stations) +
           (stations == 1 ? " station" : " stations");
}

timespec waitFor(std::chrono::microseconds wait) {
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(wait);
    return {static_cast<time_t>(seconds.count()),
            static_cast<long>(std::chrono::nanoseconds(wait - seconds).count())};
}

} // namespace

void blockServiceSignals() {
    const sigset_t set = serviceSignals();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

std::string_view serveVersion() {
    return TMCTL_SERVE_VERSION;
}

int runService(const Options& options, const ServeConfig& config, const LineOpener& opener,
               const Log& log) {
    StatusBoard board;
    std::unique_ptr<HttpServer> server;
    try {
        server = std::make_unique<HttpServer>(
            options.listen, [&board](std::string_view method, std::string_view path) {
                return route(method, path, board.snapshot(), serveVersion(),
                             std::chrono::system_clock::now());
            });
    } catch (const HttpError& error) {
        log(std::string("tmctl-serve: ") + error.what());
        return 1;
    }
    auto lines = std::make_unique<LineThreads>(config, opener, board, log);
    log(summary(config));
    log("listening on " + options.listen.host + ":" + std::to_string(server->port()));
    notifySystemd("READY=1");

    const std::optional<std::chrono::microseconds> watchdog = watchdogPeriod();
    const sigset_t set = serviceSignals();
    for (;;) {
        const timespec wait = waitFor(
            std::min<std::chrono::microseconds>(watchdog.value_or(kLongestWait), kLongestWait));
        const int signal = sigtimedwait(&set, nullptr, &wait);
        if (signal == SIGTERM || signal == SIGINT) {
            break;
        }
        if (signal == SIGHUP) {
            notifySystemd("RELOADING=1");
            try {
                const ServeConfig fresh = loadConfig(options.config);
                lines.reset();
                lines = std::make_unique<LineThreads>(fresh, opener, board, log);
                log(summary(fresh));
            } catch (const ConfigError& error) {
                log(std::string("configuration not loaded, the running one stays: ") +
                    error.what());
            }
            notifySystemd("READY=1");
        }
        if (watchdog) {
            notifySystemd("WATCHDOG=1");
        }
    }
    notifySystemd("STOPPING=1");
    lines.reset();
    server.reset();
    log("stopped");
    return 0;
}

} // namespace serve
