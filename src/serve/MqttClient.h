#pragma once

#include "serve/Config.h"
#include "serve/LinePoller.h"
#include "serve/LineStatus.h"
#include "serve/Metrics.h"
#include "serve/MqttOutbox.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>

struct mosquitto;

namespace serve {

// The two figures of the metrics page, kept by the service across reloads (a
// counter never goes back) and written by whichever client runs.
struct MqttCounters {
    std::atomic<bool> connected{false};
    std::atomic<std::uint64_t> publishFailures{0};
    MqttStatus snapshot() const { return {connected.load(), publishFailures.load()}; }
};

// The service's connection to its broker, on libmosquitto with the library's own
// network thread, which connects, reconnects (1 s growing to 30 s) and sends. The
// line threads only hand messages over: they never wait for the broker. Destroying
// it says offline and disconnects.
class MqttClient {
public:
    MqttClient(const MqttConfig& mqtt, MqttCounters& counters, Log log);
    ~MqttClient();
    MqttClient(const MqttClient&) = delete;
    MqttClient& operator=(const MqttClient&) = delete;

    // A line's new status, from its thread: the states it settled go out now when
    // connected; when not, only the latest of each waits for the connection.
    void offer(std::size_t line, const LineStatus& status);

private:
    static void onConnect(mosquitto*, void* self, int rc);
    static void onDisconnect(mosquitto*, void* self, int rc);
    static void onPublish(mosquitto*, void* self, int mid);
    void connected(int rc);
    void disconnected(int rc);
    void published(int mid);
    // Under mutex_.
    void send(const MqttMessage& message);
    std::string broker() const;

    MqttConfig mqtt_;
    MqttCounters& counters_;
    Log log_;
    mosquitto* client_ = nullptr;

    std::mutex mutex_;
    MqttOutbox outbox_;
    bool refusalLogged_ = false;
    bool wasConnected_ = false;

    // Messages handed to the library and not yet sent (QoS 0) or acknowledged (1).
    std::atomic<int> inFlight_{0};

    std::mutex stopMutex_;
    std::condition_variable stopDone_;
    std::optional<int> offlineMid_;
    bool offlineSent_ = false;
};

} // namespace serve
