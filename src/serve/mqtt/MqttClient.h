// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "serve/QuietRepeats.h"
#include "serve/config/Config.h"
#include "serve/http/Metrics.h"
#include "serve/mqtt/MqttOutbox.h"
#include "serve/poll/LinePoller.h"
#include "serve/poll/LineStatus.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <set>
#include <string_view>
#include <thread>
#include <vector>

struct mosquitto;
typedef struct mqtt5__property mosquitto_property;

namespace serve {

// The two figures of the metrics page, kept by the service across reloads (a
// counter never goes back) and written by whichever client runs.
struct MqttCounters {
    std::atomic<bool> connected{false};
    std::atomic<std::uint64_t> publishFailures{0};
    MqttStatus snapshot() const {
        std::lock_guard lock(mutex);
        return {connected.load(), publishFailures.load(), broker, since, lastError};
    }
    // For the status page: the broker, since when it is (un)reachable, and why not.
    mutable std::mutex mutex;
    std::string broker;
    std::optional<std::chrono::system_clock::time_point> since;
    bool reachable = false;
    std::string lastError;
};

// A library's message in our own words: its closing full stop left out, so that
// "The connection was lost." followed by "; trying again" reads as one sentence.
std::string libraryText(std::string_view text);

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
    void offer(const LineStatus& status);
    // On a reload: every topic given out that `keep` does not hold is emptied on
    // the broker (now, or once connected), so that no dead entity stays retained.
    void retire(const std::set<std::string>& keep);

private:
    static void onConnect(mosquitto*, void* self, int rc, int flags,
                          const mosquitto_property* properties);
    static void onDisconnect(mosquitto*, void* self, int rc, const mosquitto_property* properties);
    static void onPublish(mosquitto*, void* self, int mid);
    static void onLog(mosquitto*, void* self, int level, const char* text);
    void connected(int rc, const mosquitto_property* properties);
    void disconnected(int rc, const mosquitto_property* properties);
    void published(int mid);
    // A connection that failed or ended, said once until it changes (or a minute passes).
    void fault(const std::string& what);
    void libraryError(std::string text);
    // Under mutex_. A live message, dropped and counted past the cap in flight.
    void send(const MqttMessage& message);
    // Under mutex_. Whatever is in flight: what a new connection owes.
    void publish(const MqttMessage& message);
    std::string broker() const;
    // The network thread: connects, runs the connection, and waits 1, 2, 3 ... s up
    // to 30 s between tries, saying why each failed try failed.
    void run();
    void unreachable(int rc, int error);
    // Under nothing: the status page's part.
    void noteState(bool up, const std::string& error);

    MqttConfig mqtt_;
    MqttCounters& counters_;
    Log log_;
    mosquitto* client_ = nullptr;

    std::mutex mutex_;
    MqttOutbox outbox_;
    std::vector<MqttMessage> retired_; // emptied topics not yet sent
    // Apart from mutex_: the library may log from inside a call made under it.
    std::mutex faultMutex_;
    QuietRepeats faults_;
    std::chrono::steady_clock::time_point lastLibraryError_{};
    bool wasConnected_ = false;
    std::chrono::steady_clock::time_point connectedAt_{};

    // Messages handed to the library and not yet sent (QoS 0) or acknowledged (1).
    std::atomic<int> inFlight_{0};
    // Set at each connection, whose every station's latest state goes out at once;
    // cleared when all of it has left, and the memory it took is given back.
    std::atomic<bool> burstUnderway_{false};

    std::thread network_;
    std::mutex wakeMutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
    std::chrono::steady_clock::time_point stopBy_{};

    std::mutex stopMutex_;
    std::condition_variable stopDone_;
    std::optional<int> offlineMid_;
    bool offlineSent_ = false;
};

} // namespace serve
