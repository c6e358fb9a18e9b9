#include "serve/MqttClient.h"

#include <mosquitto.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

namespace serve {

namespace {

constexpr int kKeepAliveSeconds = 15;
constexpr unsigned kFirstRetrySeconds = 1;
constexpr unsigned kLongestRetrySeconds = 30;
// Some 10 s of 100 stations a second; past it a state is dropped and counted,
// so that a slow broker never grows the service.
constexpr int kMostInFlight = 1000;
// How long a clean stop waits for its offline to leave.
constexpr auto kOfflineWait = std::chrono::seconds(2);

void initialiseLibrary() {
    static std::once_flag once;
    std::call_once(once, [] { mosquitto_lib_init(); });
}

// The password: the file's first line. Nothing of it is ever logged.
std::optional<std::string> readPassword(const std::string& path, std::string& why) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        why = std::strerror(errno);
        return std::nullopt;
    }
    std::string password;
    std::getline(in, password);
    if (!password.empty() && password.back() == '\r') {
        password.pop_back();
    }
    return password;
}

} // namespace

MqttClient::MqttClient(const MqttConfig& mqtt, MqttCounters& counters, Log log)
    : mqtt_(mqtt), counters_(counters), log_(std::move(log)), outbox_(mqtt) {
    counters_.connected = false;
    initialiseLibrary();
    std::optional<std::string> password;
    if (!mqtt_.passwordFile.empty()) {
        std::string why;
        password = readPassword(mqtt_.passwordFile, why);
        if (!password) {
            log_("mqtt: password file " + mqtt_.passwordFile + " cannot be read: " + why +
                 "; not connecting to " + broker());
            return;
        }
    }
    client_ = mosquitto_new(mqtt_.clientId.c_str(), true, this);
    if (client_ == nullptr) {
        log_("mqtt: no client: " + std::string(std::strerror(errno)));
        return;
    }
    mosquitto_connect_callback_set(client_, &MqttClient::onConnect);
    mosquitto_disconnect_callback_set(client_, &MqttClient::onDisconnect);
    mosquitto_publish_callback_set(client_, &MqttClient::onPublish);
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
    const int started = mosquitto_loop_start(client_);
    if (started != MOSQ_ERR_SUCCESS) {
        log_("mqtt: no network thread: " + std::string(mosquitto_strerror(started)));
        mosquitto_destroy(client_);
        client_ = nullptr;
        return;
    }
    // A broker not there yet is no error here: the network thread keeps trying.
    mosquitto_connect_async(client_, mqtt_.host.c_str(), mqtt_.port, kKeepAliveSeconds);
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
    mosquitto_loop_stop(client_, false);
    mosquitto_destroy(client_);
    counters_.connected = false;
}

std::string MqttClient::broker() const {
    return brokerUrl(mqtt_);
}

void MqttClient::offer(std::size_t line, const LineStatus& status) {
    std::lock_guard lock(mutex_);
    const std::vector<MqttMessage> messages = outbox_.update(line, status);
    if (!counters_.connected) {
        // Kept in the outbox for the connection; meanwhile each counts as not published.
        counters_.publishFailures += messages.size();
        return;
    }
    for (const MqttMessage& message : messages) {
        send(message);
    }
}

void MqttClient::send(const MqttMessage& message) {
    if (inFlight_.load() >= kMostInFlight) {
        ++counters_.publishFailures;
        return;
    }
    ++inFlight_;
    const int rc = mosquitto_publish(client_, nullptr, message.topic.c_str(),
                                     static_cast<int>(message.payload.size()),
                                     message.payload.data(), mqtt_.qos, true);
    if (rc != MOSQ_ERR_SUCCESS) {
        --inFlight_;
        ++counters_.publishFailures;
    }
}

void MqttClient::onConnect(mosquitto*, void* self, int rc) {
    static_cast<MqttClient*>(self)->connected(rc);
}

void MqttClient::onDisconnect(mosquitto*, void* self, int rc) {
    static_cast<MqttClient*>(self)->disconnected(rc);
}

void MqttClient::onPublish(mosquitto*, void* self, int mid) {
    static_cast<MqttClient*>(self)->published(mid);
}

void MqttClient::connected(int rc) {
    if (rc != 0) {
        // A wrong password is refused on every try: said once, until a connection.
        if (!refusalLogged_) {
            log_("mqtt: " + broker() + " refused the connection: " + mosquitto_connack_string(rc) +
                 "; trying again every 1 s to 30 s");
            refusalLogged_ = true;
        }
        return;
    }
    std::lock_guard lock(mutex_);
    refusalLogged_ = false;
    wasConnected_ = true;
    // What was in flight went with the old connection.
    inFlight_ = 0;
    log_("mqtt: connected to " + broker() + " as " + mqtt_.clientId);
    send({statusTopic(mqtt_), kOnline});
    for (const MqttMessage& message : outbox_.latest()) {
        send(message);
    }
    counters_.connected = true;
}

void MqttClient::disconnected(int rc) {
    std::lock_guard lock(mutex_);
    counters_.connected = false;
    if (rc != 0 && wasConnected_) {
        log_("mqtt: connection to " + broker() + " lost; trying again every 1 s to 30 s");
        wasConnected_ = false;
    }
}

void MqttClient::published(int mid) {
    if (inFlight_.load() > 0) {
        --inFlight_;
    }
    std::lock_guard lock(stopMutex_);
    if (offlineMid_ == mid) {
        offlineSent_ = true;
        stopDone_.notify_all();
    }
}

} // namespace serve
