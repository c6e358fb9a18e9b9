// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "serve/CheckReport.h"

#include "serve/config/SecretFile.h"
#include "serve/http/Metrics.h"
#include "serve/poll/RoundEstimate.h"
#include "serve/poll/StationReader.h"

#include <algorithm>
#include <cstdio>

namespace serve {

namespace {

// The turns of the line's poller, as the README and the man page state them.
constexpr const char* kShareRule =
    "at most one shared request between two of the service's own, more between rounds as "
    "long as the next round begins on time";

std::string seconds(std::chrono::microseconds interval) {
    char text[32];
    std::snprintf(text, sizeof text, "%g s", static_cast<double>(interval.count()) / 1e6);
    return text;
}

std::string milliseconds(std::chrono::microseconds time) {
    char text[32];
    std::snprintf(text, sizeof text, "%g ms", static_cast<double>(time.count()) / 1e3);
    return text;
}

std::string channelList(const StationConfig& station) {
    std::string out;
    for (std::size_t i = 0; i < station.channels.size(); ++i) {
        const ChannelExport& channel = station.channels[i];
        if (!channel.exported) {
            continue;
        }
        out += (out.empty() ? "" : ", ") + std::to_string(i + 1);
        if (!channel.sensor.empty()) {
            out += " " + channel.sensor;
        }
    }
    return out.empty() ? std::string("none") : out;
}

std::string rangeText(const ValidRange& valid) {
    return tenthsText(valid.lowTenths) + " to " + tenthsText(valid.highTenths) + " °C";
}

} // namespace

std::string checkReport(const ServeConfig& config) {
    std::string out = config.file + ": " + std::to_string(config.lines.size()) +
                      (config.lines.size() == 1 ? " line\n" : " lines\n");
    for (const LineConfig& line : config.lines) {
        out += "line " + line.name + ": " + line.port + ", " + links::describe(line.settings) +
               ", every " + seconds(line.interval) + ", reply within " +
               std::to_string(replyTimeout(line).count()) + " ms, gap " +
               milliseconds(pauseBetweenRequests(line)) + ", shortest round " +
               milliseconds(shortestRound(line)) +
               (line.valid ? ", valid " + rangeText(*line.valid) : "") + "\n";
        if (line.share) {
            out += "  share " + shareAddress(*line.share) + ": Modbus TCP, " +
                   (line.share->readOnly ? "reads only (writes refused with exception 1)"
                                         : "reads and writes (each write logged)") +
                   "; " + std::string(kShareRule) + "\n";
        }
        for (const StationConfig& station : line.stations) {
            out += "  address " + std::to_string(station.address);
            if (!station.name.empty()) {
                out += " " + station.name;
            }
            const auto exported = std::count_if(station.channels.begin(), station.channels.end(),
                                                [](const ChannelExport& c) { return c.exported; });
            out += std::string(exported == 1 ? ": channel " : ": channels ") +
                   channelList(station) +
                   (station.valid ? ", valid " + rangeText(*station.valid) : "") + "\n";
        }
    }
    if (const auto& mqtt = config.mqtt) {
        // Where the password comes from, never what it is.
        const std::string tls =
            !mqtt->tls
                ? ""
                : ", certificate checked against " +
                      (mqtt->caFile.empty() ? "the system's CAs" : mqtt->caFile) +
                      (mqtt->certFile.empty() ? "" : ", client certificate " + mqtt->certFile);
        out += "mqtt: " + brokerUrl(*mqtt) + tls + " as " + mqtt->clientId +
               (mqtt->username.empty() ? "" : ", user " + mqtt->username) +
               (mqtt->passwordFile.empty() ? "" : ", password from " + mqtt->passwordFile) +
               ", topics " + mqtt->topicPrefix + "/" + mqtt->node + "/..., qos " +
               std::to_string(mqtt->qos) +
               (mqtt->homeassistant ? ", Home Assistant discovery\n" : "\n");
    }
    const HttpConfig& http = config.http;
    if (!http.tlsCertFile.empty() || !http.basicAuthUsers.empty()) {
        std::string users;
        for (const auto& [user, hash] : http.basicAuthUsers) {
            users += (users.empty() ? "" : ", ") + user;
        }
        out += std::string("http: ") +
               (http.tlsCertFile.empty() ? "plain HTTP"
                                         : "HTTPS with " + http.tlsCertFile + " and its key") +
               (users.empty() ? ", no login" : ", login for " + users) + "\n";
    }
    return out;
}

std::vector<CheckNote> checkNotes(const ServeConfig& config) {
    std::vector<CheckNote> out;
    for (const LineConfig& line : config.lines) {
        if (const auto warning = roundWarning(line)) {
            out.push_back({false, "warning: " + *warning});
        }
    }
    if (config.mqtt && !config.mqtt->passwordFile.empty()) {
        // Opened as the service opens it, and dropped at once.
        const SecretResult secret = readSecret(config.mqtt->passwordFile);
        if (const auto* problem = std::get_if<SecretProblem>(&secret)) {
            const bool onlyTheService = problem->kind == SecretProblem::Kind::NoCredentials;
            out.push_back({!onlyTheService,
                           (onlyTheService ? "not checked: " : "mqtt: ") + problem->message});
        }
    }
    return out;
}

} // namespace serve
