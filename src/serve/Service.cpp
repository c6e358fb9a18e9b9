// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "serve/Service.h"

#include "device/Files.h"
#include "serve/ConfigChanges.h"
#include "serve/FreedMemory.h"
#include "serve/Notify.h"
#include "serve/StopClock.h"
#include "serve/Watchdog.h"
#include "serve/http/BodyPool.h"
#include "serve/http/Http.h"
#include "serve/http/Pages.h"
#include "serve/mqtt/MqttClient.h"
#include "serve/poll/LineThreads.h"
#include "serve/poll/StatusBoard.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>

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

std::string pemFile(const std::string& path, const char* key) {
    device::FileText file = device::ReadWholeFile(path, device::kLongestPemBytes);
    if (!file) {
        throw ConfigError(std::string("http.") + key + ": " + file.message);
    }
    return std::move(file.text);
}

// The key is read here and kept only in the server.
HttpSettings httpSettings(const HttpConfig& http) {
    HttpSettings settings;
    if (!http.tlsCertFile.empty()) {
        settings.certPem = pemFile(http.tlsCertFile, "tls_cert_file");
        settings.keyPem = pemFile(http.tlsKeyFile, "tls_key_file");
    }
    settings.users = http.basicAuthUsers;
    return settings;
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

bool sameBroker(const MqttConfig& a, const MqttConfig& b) {
    return brokerUrl(a) == brokerUrl(b);
}

// The line threads and the broker's client of the running configuration. A
// reload changes only what changed: lines that stay keep their threads, and the
// client stays unless [mqtt] changed. Topics that the new configuration no
// longer has are emptied on their broker.
class Publishing {
public:
    Publishing(MqttCounters& counters, const LineOpener& opener, StatusBoard& board, const Log& log,
               Watchdog* watchdog)
        : counters_(counters), log_(log),
          lines_(
              opener, board, log, [this](const LineStatus& status) { offer(status); }, watchdog) {}
    ~Publishing() { stop(); }

    void apply(const ServeConfig& fresh) {
        const bool mqttChanged = !current_ || current_->mqtt != fresh.mqtt;
        std::unique_ptr<MqttClient> old;
        if (mqttChanged) {
            std::lock_guard lock(mutex_);
            old = std::move(mqtt_);
        }
        lines_.apply(fresh.lines);
        const std::set<std::string> keep =
            fresh.mqtt ? publishedTopics(*fresh.mqtt, fresh.lines) : std::set<std::string>();
        if (old) {
            old->retire(fresh.mqtt && sameBroker(*current_->mqtt, *fresh.mqtt)
                            ? keep
                            : std::set<std::string>());
            // Gone before the new one connects, which may use the same client id.
            old.reset();
        } else if (mqtt_) {
            mqtt_->retire(keep);
        }
        enabled_ = fresh.mqtt.has_value();
        if (mqttChanged && fresh.mqtt) {
            auto client = std::make_unique<MqttClient>(*fresh.mqtt, counters_, log_);
            std::lock_guard lock(mutex_);
            mqtt_ = std::move(client);
        }
        current_ = fresh;
    }

    // The lines before the client, which then says offline; retained messages stay.
    void stop() {
        lines_.stopAll();
        std::lock_guard lock(mutex_);
        mqtt_.reset();
    }

    std::optional<MqttStatus> status() const {
        return enabled_ ? std::optional(counters_.snapshot()) : std::nullopt;
    }

private:
    void offer(const LineStatus& status) {
        std::lock_guard lock(mutex_);
        if (mqtt_) {
            mqtt_->offer(status);
        }
    }

    MqttCounters& counters_;
    const Log& log_;
    std::atomic<bool> enabled_{false};
    std::optional<ServeConfig> current_;
    // Guards the client's pointer: the line threads offer through it.
    std::mutex mutex_;
    std::unique_ptr<MqttClient> mqtt_;
    LineThreads lines_;
};

} // namespace

int runService(const Options& options, const ServeConfig& config, const LineOpener& opener,
               const Log& log) {
    // Told only while every line's thread and the HTTP server's make progress.
    const std::optional<std::chrono::microseconds> watchdogWithin = watchdogInterval();
    StopClock clock;
    std::optional<Watchdog> watchdog;
    if (watchdogWithin) {
        watchdog.emplace(clock, *watchdogWithin, log);
    }
    Watchdog* const watching = watchdog ? &*watchdog : nullptr;
    StatusBoard board;
    MqttCounters counters;
    Publishing publishing(counters, opener, board, log, watching);
    // The scrapes' copy of the board and their pages, kept from one scrape to the next
    // so that their memory is reused.
    std::mutex scrapeMutex;
    std::vector<LineStatus> scraped;
    BodyPool pages;
    std::unique_ptr<HttpServer> server;
    try {
        server = std::make_unique<HttpServer>(
            options.listen,
            [&](std::string_view method, std::string_view path) {
                std::lock_guard lock(scrapeMutex);
                board.copyInto(scraped);
                dropStale(scraped, clock.now());
                return route(method, path, scraped, serveVersion(),
                             std::chrono::system_clock::now(), publishing.status(), pages.take());
            },
            httpSettings(config.http), log, watching, &pages);
    } catch (const HttpError& error) {
        log(std::string("tmctl-serve: ") + error.what());
        return 1;
    }
    publishing.apply(config);
    log(summary(config));
    log("listening on " + options.listen.host + ":" + std::to_string(server->port()) +
        (config.http.tlsCertFile.empty() ? "" : " (HTTPS)") +
        (config.http.basicAuthUsers.empty() ? "" : " (login required)"));
    notifySystemd("READY=1");

    ServeConfig running = config;
    const sigset_t set = serviceSignals();
    for (;;) {
        // Twice within the interval, so that one late turn does not end the service.
        const timespec wait = waitFor(std::min<std::chrono::microseconds>(
            watchdogWithin.value_or(kLongestWait) / 2, kLongestWait));
        const int signal = sigtimedwait(&set, nullptr, &wait);
        if (signal == SIGTERM || signal == SIGINT) {
            break;
        }
        if (signal == SIGHUP) {
            notifySystemd("RELOADING=1");
            try {
                const ServeConfig fresh = loadConfig(options.config);
                for (const std::string& change : configChanges(running, fresh)) {
                    log("reload: " + change);
                }
                if (!(fresh.http == running.http)) {
                    log("reload: [http] changed; it takes effect when the service starts again");
                }
                publishing.apply(fresh);
                running = fresh;
                log(summary(fresh));
            } catch (const ConfigError& error) {
                log(std::string("configuration not loaded, the running one stays: ") +
                    error.what());
            }
            returnFreedMemory();
            notifySystemd("READY=1");
        }
        if (watchdog && watchdog->allProgressing()) {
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
