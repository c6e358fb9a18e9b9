#include "serve/Service.h"

#include "serve/Http.h"
#include "serve/LineThreads.h"
#include "serve/MqttClient.h"
#include "serve/Notify.h"
#include "serve/Pages.h"
#include "serve/StatusBoard.h"

#include <atomic>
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

namespace {

// The broker's client of a configuration, and the line threads that feed it; the
// lines stop before the client, which then says offline.
class Publishing {
public:
    Publishing(MqttCounters& counters, const Log& log) : counters_(counters), log_(log) {}

    void start(const ServeConfig& config, const LineOpener& opener, StatusBoard& board) {
        enabled_ = config.mqtt.has_value();
        if (config.mqtt) {
            mqtt_ = std::make_unique<MqttClient>(*config.mqtt, counters_, log_);
        }
        MqttClient* mqtt = mqtt_.get();
        lines_ = std::make_unique<LineThreads>(
            config, opener, board, log_,
            mqtt == nullptr ? LineTap() : [mqtt](std::size_t line, const LineStatus& status) {
                mqtt->offer(line, status);
            });
    }
    void stop() {
        lines_.reset();
        mqtt_.reset();
    }
    ~Publishing() { stop(); }

    std::optional<MqttStatus> status() const {
        return enabled_ ? std::optional(counters_.snapshot()) : std::nullopt;
    }

private:
    MqttCounters& counters_;
    const Log& log_;
    std::atomic<bool> enabled_{false};
    std::unique_ptr<MqttClient> mqtt_;
    std::unique_ptr<LineThreads> lines_;
};

} // namespace

int runService(const Options& options, const ServeConfig& config, const LineOpener& opener,
               const Log& log) {
    StatusBoard board;
    MqttCounters counters;
    Publishing publishing(counters, log);
    std::unique_ptr<HttpServer> server;
    try {
        server = std::make_unique<HttpServer>(
            options.listen, [&board, &publishing](std::string_view method, std::string_view path) {
                return route(method, path, board.snapshot(), serveVersion(),
                             std::chrono::system_clock::now(), publishing.status());
            });
    } catch (const HttpError& error) {
        log(std::string("tmctl-serve: ") + error.what());
        return 1;
    }
    publishing.start(config, opener, board);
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
                publishing.stop();
                publishing.start(fresh, opener, board);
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
    publishing.stop();
    server.reset();
    log("stopped");
    return 0;
}

} // namespace serve
