// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "StateFeed.h"

#include <mosquitto.h>

namespace plant {

StateFeed::StateFeed(int port, const std::string& filter, Each each)
    : filter_(filter), each_(std::move(each)) {
    mosquitto_lib_init();
    client_ = mosquitto_new(nullptr, true, this);
    mosquitto_connect_callback_set(client_, &StateFeed::connected);
    mosquitto_message_callback_set(client_, &StateFeed::received);
    mosquitto_reconnect_delay_set(client_, 1, 1, false);
    mosquitto_connect_async(client_, "127.0.0.1", port, 30);
    mosquitto_loop_start(client_);
}

StateFeed::~StateFeed() {
    mosquitto_disconnect(client_);
    mosquitto_loop_stop(client_, false);
    mosquitto_destroy(client_);
}

void StateFeed::connected(mosquitto* client, void* self, int rc) {
    if (rc == 0) {
        mosquitto_subscribe(client, nullptr, static_cast<StateFeed*>(self)->filter_.c_str(), 1);
    }
}

void StateFeed::received(mosquitto*, void* self, const mosquitto_message* message) {
    const auto at = std::chrono::steady_clock::now();
    const std::string payload(static_cast<const char*>(message->payload),
                              static_cast<std::size_t>(message->payloadlen));
    static_cast<StateFeed*>(self)->each_(message->topic, payload, message->retain, at);
}

} // namespace plant
