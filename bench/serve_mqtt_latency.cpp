// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

// tmctl-serve's MQTT path: from a station's reply to its message at a subscriber
// on the same machine, 100 stations every second, through a real Mosquitto.
#include "serve_mqtt.h"

#include "Mosquitto.h"
#include "support/Figures.h"
#include "support/ScratchDir.h"

#include <iostream>

int main() {
    constexpr auto kRun = std::chrono::seconds(30);
    ScratchDir dir;
    serve::test::Broker broker(dir.path(""));
    serve::test::Subscriber subscriber(broker.port(), "tmconsole/bench/+/+/state");
    bench::Replies replies;
    std::mutex mutex;
    std::vector<double> delays;
    subscriber.onMessage([&](const std::string& topic, const serve::test::Received& message) {
        if (message.retained) {
            return;
        }
        const auto [line, address] = bench::stationOf(topic);
        if (const auto reply = replies.last(line, address)) {
            std::lock_guard lock(mutex);
            delays.push_back(
                std::chrono::duration<double, std::milli>(message.at - *reply).count());
        }
    });
    std::cerr << "100 stations every second for " << kRun.count() << " s\n";
    {
        bench::Service service(bench::stations(broker.url()), replies);
        std::this_thread::sleep_for(kRun);
        PrintFigure("serve_mqtt_publish_failures",
                    static_cast<double>(service.counters().publishFailures.load()), "", 0);
    }
    std::lock_guard lock(mutex);
    PrintFigure("serve_mqtt_messages", static_cast<double>(delays.size()), "", 0);
    PrintFigure("serve_mqtt_latency_median", Median(delays), "ms", 2);
    PrintFigure("serve_mqtt_latency_p99", Percentile(delays, 99), "ms", 2);
    return 0;
}
