// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "serve/mqtt/MqttClient.h"
#include "serve/poll/LineThreads.h"

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

// 100 stations on four lines, each read taking 10 ms as on a fast line, polled
// every second and published to a broker on this machine. Each reply's moment
// is kept, so that a subscriber can tell how long its message took.
namespace bench {

inline constexpr int kLines = 4;
inline constexpr int kStationsPerLine = 25;
inline constexpr std::chrono::milliseconds kReadTime{10};

class Replies {
public:
    void note(int line, int address) {
        std::lock_guard lock(mutex_);
        last_[{line, address}] = std::chrono::steady_clock::now();
    }
    std::optional<std::chrono::steady_clock::time_point> last(int line, int address) const {
        std::lock_guard lock(mutex_);
        const auto it = last_.find({line, address});
        return it == last_.end() ? std::nullopt : std::optional(it->second);
    }

private:
    mutable std::mutex mutex_;
    std::map<std::pair<int, int>, std::chrono::steady_clock::time_point> last_;
};

class TimedStations : public serve::StationReader {
public:
    TimedStations(int line, Replies& replies) : line_(line), replies_(replies) {}
    serve::ReadResult readTemperatures(int address) override {
        std::this_thread::sleep_for(kReadTime);
        replies_.note(line_, address);
        return serve::Temperatures{253, -15, std::nullopt, 1000};
    }
    serve::IdResult readId(int) override { return 4660; }

private:
    int line_;
    Replies& replies_;
};

inline serve::ServeConfig stations(const std::string& url) {
    serve::ServeConfig config;
    config.file = "bench.toml";
    for (int l = 0; l < kLines; ++l) {
        serve::LineConfig line;
        line.name = std::to_string(l);
        line.port = "/dev/ttyBENCH" + std::to_string(l);
        line.interval = std::chrono::seconds(1);
        line.gap = std::chrono::milliseconds(0);
        for (int address = 1; address <= kStationsPerLine; ++address) {
            line.stations.push_back({address, "", {}});
        }
        config.lines.push_back(line);
    }
    config.mqtt = serve::MqttConfig{};
    config.mqtt->host = "127.0.0.1";
    config.mqtt->port = std::stoi(url.substr(url.rfind(':') + 1));
    config.mqtt->clientId = "bench";
    config.mqtt->node = "bench";
    return config;
}

// The lines polled and published until destroyed.
class Service {
public:
    Service(const serve::ServeConfig& config, Replies& replies)
        : mqtt_(*config.mqtt, counters_, [](const std::string&) {}),
          lines_(
              config,
              [&replies](const serve::LineConfig& line, const links::Flag*) {
                  return serve::OpenResult{
                      std::make_unique<TimedStations>(std::stoi(line.name), replies), {}};
              },
              board_, [](const std::string&) {},
              [this](const serve::LineStatus& status) { mqtt_.offer(status); }) {}

    const serve::MqttCounters& counters() const { return counters_; }

private:
    serve::MqttCounters counters_;
    serve::StatusBoard board_;
    serve::MqttClient mqtt_;
    serve::LineThreads lines_;
};

// "bench/<line>/<address>/state" as its line and address.
inline std::pair<int, int> stationOf(const std::string& topic) {
    const std::size_t first = topic.find('/', topic.find('/') + 1);
    const std::size_t second = topic.find('/', first + 1);
    const std::size_t third = topic.find('/', second + 1);
    return {std::stoi(topic.substr(first + 1, second - first - 1)),
            std::stoi(topic.substr(second + 1, third - second - 1))};
}

} // namespace bench
