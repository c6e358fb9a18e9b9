// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "serve/mqtt/MqttClient.h"

#include "serve/FreedMemory.h"
#include "serve/config/SecretFile.h"

#include <mosquitto.h>
#include <mqtt_protocol.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace serve {

namespace {

constexpr int kKeepAliveSeconds = 15;
constexpr unsigned kFirstRetrySeconds = 1;
constexpr unsigned kLongestRetrySeconds = 30;
// Some 10 s of 100 stations a second; past it a live state is dropped and
// counted, so that a slow broker never grows the service. What a connection owes
// at once (every station's latest state and its discovery) is bounded by the
// configuration instead: 5,000 messages for 1,000 stations with Home Assistant's.
constexpr int kMostInFlight = 1000;
// How long a clean stop waits for its offline to leave.
constexpr auto kOfflineWait = std::chrono::seconds(2);
// The system's CA store, as Debian's ca-certificates keeps it.
constexpr const char* kSystemCaFolder = "/etc/ssl/certs";
// How often a connection fault that keeps coming back is said again: a broker
// down over a night of tries every 30 s is some 960 lines, a minute keeps it to 480.
constexpr auto kFaultReminder = std::chrono::minutes(1);
// How long the network thread waits for the socket in one turn; a message handed
// over wakes it at once.
constexpr int kLoopWaitMs = 1000;
constexpr auto kSteadyConnection = std::chrono::minutes(1);
constexpr auto kBriefConnection = std::chrono::seconds(3);
// Errors that the library logs this close together come from one attempt; attempts
// are a second or more apart.
constexpr auto kOneAttempt = std::chrono::milliseconds(500);

// The broker's reason code and, when it gave one, its reason string.
std::string brokerReason(int code, const mosquitto_property* properties) {
    std::string out = libraryText(mosquitto_reason_string(code));
    char* text = nullptr;
    if (mosquitto_property_read_string(properties, MQTT_PROP_REASON_STRING, &text, false) !=
            nullptr &&
        text != nullptr) {
        out += std::string(": ") + text;
    }
    std::free(text);
    return out;
}

void initialiseLibrary() {
    static std::once_flag once;
    std::call_once(once, [] { mosquitto_lib_init(); });
}

} // namespace

std::string libraryText(std::string_view text) {
    while (!text.empty() && (text.back() == '.' || text.back() == ' ' || text.back() == '\n')) {
        text.remove_suffix(1);
    }
    return std::string(text);
}

MqttClient::MqttClient(const MqttConfig& mqtt, MqttCounters& counters, Log log)
    : mqtt_(mqtt), counters_(counters), log_(std::move(log)), outbox_(mqtt),
      faults_(kFaultReminder) {
    counters_.connected = false;
    {
        std::lock_guard lock(counters_.mutex);
        counters_.broker = broker();
        counters_.since.reset();
        counters_.reachable = false;
        counters_.lastError.clear();
    }
    initialiseLibrary();
    std::optional<std::string> password;
    if (!mqtt_.passwordFile.empty()) {
        SecretResult secret = readSecret(mqtt_.passwordFile);
        if (const auto* problem = std::get_if<SecretProblem>(&secret)) {
            log_("mqtt: " + problem->message + "; not connecting to " + broker());
            return;
        }
        password = std::move(std::get<std::string>(secret));
    }
    client_ = mosquitto_new(mqtt_.clientId.c_str(), true, this);
    if (client_ == nullptr) {
        log_("mqtt: no client: " + std::string(std::strerror(errno)));
        return;
    }
    // MQTT 5, whose broker says why it refuses or ends a connection (a login
    // refused, another client taking over the client id).
    mosquitto_int_option(client_, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V5);
    mosquitto_connect_v5_callback_set(client_, &MqttClient::onConnect);
    mosquitto_disconnect_v5_callback_set(client_, &MqttClient::onDisconnect);
    mosquitto_publish_callback_set(client_, &MqttClient::onPublish);
    mosquitto_log_callback_set(client_, &MqttClient::onLog);
    if (mqtt_.tls) {
        // The host name is checked against the certificate (libmosquitto's default).
        const auto file = [](const std::string& path) {
            return path.empty() ? nullptr : path.c_str();
        };
        const int rc = mosquitto_tls_set(client_, file(mqtt_.caFile),
                                         mqtt_.caFile.empty() ? kSystemCaFolder : nullptr,
                                         file(mqtt_.certFile), file(mqtt_.keyFile), nullptr);
        if (rc != MOSQ_ERR_SUCCESS) {
            log_("mqtt: the TLS files cannot be used (" +
                 (mqtt_.caFile.empty() ? std::string(kSystemCaFolder) : mqtt_.caFile) +
                 (mqtt_.certFile.empty() ? "" : ", " + mqtt_.certFile + ", " + mqtt_.keyFile) +
                 "): " + libraryText(mosquitto_strerror(rc)) + "; not connecting to " + broker());
            mosquitto_destroy(client_);
            client_ = nullptr;
            return;
        }
    }
    if (!mqtt_.username.empty()) {
        mosquitto_username_pw_set(client_, mqtt_.username.c_str(),
                                  password ? password->c_str() : nullptr);
    }
    const std::string status = statusTopic(mqtt_);
    mosquitto_will_set(client_, status.c_str(), static_cast<int>(std::strlen(kOffline)), kOffline,
                       mqtt_.qos, true);
    // Waits of 1, 2, 3 ... s up to 30 s: a broker back after an outage of T seconds is
    // found again within about sqrt(2T) s (7 s after 30 s). libmosquitto's "exponential"
    // choice squares the count (1, 4, 9 ... s), which left 25 s after a 30 s outage.
    mosquitto_reconnect_delay_set(client_, kFirstRetrySeconds, kLongestRetrySeconds, false);
    log_("mqtt: connecting to " + broker() + " as " + mqtt_.clientId);
    // Our own network thread rather than mosquitto_loop_start's, whose tries fail
    // in silence: a broker refused or a host unknown would show only as
    // tmconsole_mqtt_connected 0.
    mosquitto_threaded_set(client_, true);
    network_ = std::thread([this] { run(); });
}

void MqttClient::run() {
    int rc = mosquitto_connect(client_, mqtt_.host.c_str(), mqtt_.port, kKeepAliveSeconds);
    int error = errno;
    unsigned waitSeconds = kFirstRetrySeconds;
    for (;;) {
        if (rc == MOSQ_ERR_SUCCESS) {
            rc = mosquitto_loop(client_, kLoopWaitMs, 1);
            if (rc == MOSQ_ERR_SUCCESS) {
                if (counters_.connected) {
                    waitSeconds = kFirstRetrySeconds;
                }
                // Stopping, the connection runs on until the DISCONNECT has left
                // (the next turn finds no connection), for kOfflineWait at most.
                std::lock_guard lock(wakeMutex_);
                if (!stopping_ || std::chrono::steady_clock::now() < stopBy_) {
                    continue;
                }
            }
            // A loss is said by disconnected(), a TLS failure by the library's log.
        } else {
            unreachable(rc, error);
        }
        {
            std::unique_lock lock(wakeMutex_);
            if (wake_.wait_for(lock, std::chrono::seconds(waitSeconds),
                               [this] { return stopping_; })) {
                return;
            }
        }
        waitSeconds = std::min(waitSeconds + 1, kLongestRetrySeconds);
        rc = mosquitto_reconnect(client_);
        error = errno;
    }
}

void MqttClient::unreachable(int rc, int error) {
    if (rc == MOSQ_ERR_TLS) {
        // The library's log has said why (a certificate, a handshake), once per try.
        std::lock_guard lock(faultMutex_);
        if (std::chrono::steady_clock::now() - lastLibraryError_ < kOneAttempt) {
            return;
        }
    }
    const std::string why = rc == MOSQ_ERR_ERRNO ? std::string(std::strerror(error))
                            : rc == MOSQ_ERR_EAI ? "unknown host " + mqtt_.host
                                                 : libraryText(mosquitto_strerror(rc));
    fault("cannot reach " + broker() + ": " + why);
}

void MqttClient::noteState(bool up, const std::string& error) {
    std::lock_guard lock(counters_.mutex);
    if (!counters_.since || up != counters_.reachable) {
        counters_.since = std::chrono::system_clock::now();
        counters_.reachable = up;
    }
    if (!error.empty()) {
        counters_.lastError = error;
    }
}

MqttClient::~MqttClient() {
    if (client_ == nullptr) {
        return;
    }
    if (counters_.connected) {
        std::unique_lock lock(stopMutex_);
        int mid = 0;
        const std::string status = statusTopic(mqtt_);
        if (mosquitto_publish(client_, &mid, status.c_str(),
                              static_cast<int>(std::strlen(kOffline)), kOffline, mqtt_.qos,
                              true) == MOSQ_ERR_SUCCESS) {
            offlineMid_ = mid;
            stopDone_.wait_for(lock, kOfflineWait, [this] { return offlineSent_; });
        }
    }
    mosquitto_disconnect(client_);
    {
        std::lock_guard lock(wakeMutex_);
        stopping_ = true;
        stopBy_ = std::chrono::steady_clock::now() + kOfflineWait;
    }
    wake_.notify_all();
    network_.join();
    mosquitto_destroy(client_);
    counters_.connected = false;
}

std::string MqttClient::broker() const {
    return brokerUrl(mqtt_);
}

void MqttClient::offer(const LineStatus& status) {
    std::lock_guard lock(mutex_);
    const std::vector<MqttMessage> messages = outbox_.update(status);
    if (!counters_.connected) {
        // Kept in the outbox for the connection; meanwhile each counts as not published.
        counters_.publishFailures += messages.size();
        return;
    }
    for (const MqttMessage& message : messages) {
        send(message);
    }
}

void MqttClient::retire(const std::set<std::string>& keep) {
    std::lock_guard lock(mutex_);
    for (MqttMessage& message : outbox_.retire(keep)) {
        if (counters_.connected) {
            send(message);
        } else {
            retired_.push_back(std::move(message));
        }
    }
}

void MqttClient::send(const MqttMessage& message) {
    if (inFlight_.load() >= kMostInFlight) {
        ++counters_.publishFailures;
        return;
    }
    publish(message);
}

void MqttClient::publish(const MqttMessage& message) {
    ++inFlight_;
    const int rc = mosquitto_publish(client_, nullptr, message.topic.c_str(),
                                     static_cast<int>(message.payload.size()),
                                     message.payload.data(), mqtt_.qos, true);
    if (rc != MOSQ_ERR_SUCCESS) {
        --inFlight_;
        ++counters_.publishFailures;
    }
}

void MqttClient::onConnect(mosquitto*, void* self, int rc, int,
                           const mosquitto_property* properties) {
    static_cast<MqttClient*>(self)->connected(rc, properties);
}

void MqttClient::onDisconnect(mosquitto*, void* self, int rc,
                              const mosquitto_property* properties) {
    static_cast<MqttClient*>(self)->disconnected(rc, properties);
}

void MqttClient::onPublish(mosquitto*, void* self, int mid) {
    static_cast<MqttClient*>(self)->published(mid);
}

void MqttClient::onLog(mosquitto*, void* self, int level, const char* text) {
    // The library's own errors: a certificate that does not verify, a TLS handshake.
    if (level == MOSQ_LOG_ERR && text != nullptr) {
        static_cast<MqttClient*>(self)->libraryError(text);
    }
}

void MqttClient::libraryError(std::string text) {
    // A failed attempt may bring several at once ("host name verification failed",
    // then OpenSSL's "certificate verify failed"): the first says why.
    const auto now = std::chrono::steady_clock::now();
    {
        std::lock_guard lock(faultMutex_);
        const bool sameAttempt = now - lastLibraryError_ < kOneAttempt;
        lastLibraryError_ = now;
        if (sameAttempt) {
            return;
        }
    }
    if (text.rfind("Error: ", 0) == 0) {
        text.erase(0, 7);
    }
    fault(broker() + ": " + libraryText(text));
}

void MqttClient::fault(const std::string& what) {
    noteState(false, what);
    std::lock_guard lock(faultMutex_);
    if (const auto line = faults_.pass("mqtt: " + what + "; trying again every 1 s to 30 s",
                                       std::chrono::steady_clock::now())) {
        log_(*line);
    }
}

void MqttClient::connected(int rc, const mosquitto_property* properties) {
    if (rc != 0) {
        // A wrong password is refused on every try: said once, until it changes.
        fault(broker() + " refused the connection: " + brokerReason(rc, properties));
        return;
    }
    std::lock_guard lock(mutex_);
    // After a loss that was held back, the reconnection is held back as well.
    if (std::lock_guard faults(faultMutex_); faults_.lastSaid() || !wasConnected_) {
        log_("mqtt: connected to " + broker() + " as " + mqtt_.clientId);
    }
    wasConnected_ = true;
    connectedAt_ = std::chrono::steady_clock::now();
    noteState(true, "");
    // What was in flight went with the old connection.
    inFlight_ = 0;
    publish({statusTopic(mqtt_), kOnline});
    for (const MqttMessage& message : retired_) {
        publish(message);
    }
    retired_.clear();
    for (const MqttMessage& message : outbox_.latest()) {
        publish(message);
    }
    burstUnderway_ = true;
    counters_.connected = true;
}

void MqttClient::disconnected(int rc, const mosquitto_property* properties) {
    bool lost = false;
    bool brief = false;
    {
        std::lock_guard lock(mutex_);
        counters_.connected = false;
        lost = rc != 0 && wasConnected_;
        brief = std::chrono::steady_clock::now() - connectedAt_ < kBriefConnection;
        // A connection that held a while was a recovery: its loss is news again.
        if (std::chrono::steady_clock::now() - connectedAt_ >= kSteadyConnection) {
            std::lock_guard faults(faultMutex_);
            faults_.reset();
        }
    }
    if (lost) {
        // Codes from 128 on are the broker's; below, the library's (the socket). A
        // broker that ends a connection as soon as it is made without saying why
        // (Mosquitto when another client takes the client id) gets a hint.
        const std::string why =
            rc >= 128 ? brokerReason(rc, properties) : libraryText(mosquitto_strerror(rc));
        fault("connection to " + broker() + " lost: " + why +
              (rc < 128 && brief ? " soon after it was made (is another client using the "
                                   "client id " +
                                       mqtt_.clientId + "?)"
                                 : ""));
    }
}

void MqttClient::published(int mid) {
    if (inFlight_.load() > 0) {
        --inFlight_;
    }
    if (inFlight_.load() == 0 && burstUnderway_.exchange(false)) {
        returnFreedMemory();
    }
    std::lock_guard lock(stopMutex_);
    if (offlineMid_ == mid) {
        offlineSent_ = true;
        stopDone_.notify_all();
    }
}

} // namespace serve
