// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

// tmctl-serve's MQTT path across a 30-second broker outage: how long after the
// broker is back the service reconnects (its back-off), and how long from the
// reconnection until every station's latest state has arrived (goal: within one
// interval, 1 s).
#include "serve_mqtt.h"

#include "Mosquitto.h"
#include "support/Figures.h"
#include "support/ScratchDir.h"

#include <iostream>

int main() {
    using Clock = std::chrono::steady_clock;
    constexpr auto kOutage = std::chrono::seconds(30);
    constexpr std::size_t kStations = bench::kLines * bench::kStationsPerLine;
    ScratchDir dir;
    serve::test::Broker broker(dir.path(""));
    bench::Replies replies;
    bench::Service service(bench::stations(broker.url()), replies);
    const auto waitFor = [](const std::function<bool()>& done, std::chrono::seconds limit) {
        return serve::test::eventually(done, limit);
    };
    if (!waitFor([&] { return service.counters().connected.load(); }, std::chrono::seconds(30))) {
        std::cerr << "the service never connected\n";
        return 1;
    }
    std::this_thread::sleep_for(std::chrono::seconds(3));
    std::cerr << "broker stopped for " << kOutage.count() << " s\n";
    broker.stop();
    std::this_thread::sleep_for(kOutage);
    const std::uint64_t failuresBefore = service.counters().publishFailures.load();
    broker.start();
    const Clock::time_point back = Clock::now();
    serve::test::Subscriber subscriber(broker.port(), "tmconsole/bench/#");
    std::optional<Clock::time_point> online;
    std::optional<Clock::time_point> allStates;
    waitFor(
        [&] {
            const auto messages = subscriber.messages();
            const auto status = messages.find("tmconsole/bench/status");
            if (!online && status != messages.end() && status->second.back().payload == "online") {
                online = status->second.back().at;
            }
            std::size_t states = 0;
            Clock::time_point latest{};
            for (const auto& [topic, received] : messages) {
                if (topic != "tmconsole/bench/status") {
                    ++states;
                    latest = std::max(latest, received.front().at);
                }
            }
            if (online && states == kStations) {
                allStates = latest;
            }
            return allStates.has_value();
        },
        std::chrono::seconds(120));
    if (!online || !allStates) {
        std::cerr << "not every station's state came after the outage\n";
        return 1;
    }
    const auto ms = [](Clock::duration d) {
        return std::chrono::duration<double, std::milli>(d).count();
    };
    PrintFigure("serve_mqtt_outage_reconnect_after_broker_back", ms(*online - back) / 1000, "s");
    PrintFigure("serve_mqtt_outage_all_states_after_reconnect", ms(*allStates - *online), "ms");
    PrintFigure("serve_mqtt_outage_all_states_after_broker_back", ms(*allStates - back) / 1000,
                "s");
    PrintFigure("serve_mqtt_outage_states_not_published", static_cast<double>(failuresBefore), "",
                0);
    return 0;
}
