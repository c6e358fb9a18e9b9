// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "serve/ConfigChanges.h"

#include <algorithm>

namespace serve {

namespace {

// The keys of the file that differ, in the file's words.
class Differences {
public:
    Differences& key(const char* name, bool differs) {
        if (differs) {
            out_ += (out_.empty() ? "" : ", ") + std::string(name);
        }
        return *this;
    }
    const std::string& text() const { return out_; }

private:
    std::string out_;
};

std::string lineDifferences(const LineConfig& a, const LineConfig& b) {
    return Differences()
        .key("port", a.port != b.port)
        .key("baud, parity or stop", !(a.settings == b.settings))
        .key("interval", a.interval != b.interval)
        .key("timeout_ms", a.timeout != b.timeout)
        .key("gap_ms", a.gap != b.gap)
        .key("stations", a.stations != b.stations)
        .key("module IDs (mqtt.homeassistant)", a.moduleIds != b.moduleIds)
        .text();
}

std::string mqttDifferences(const MqttConfig& a, const MqttConfig& b) {
    return Differences()
        .key("url", a.host != b.host || a.port != b.port || a.tls != b.tls)
        .key("client_id", a.clientId != b.clientId)
        .key("username", a.username != b.username)
        .key("password_file", a.passwordFile != b.passwordFile)
        .key("topic_prefix", a.topicPrefix != b.topicPrefix)
        .key("node", a.node != b.node)
        .key("qos", a.qos != b.qos)
        .key("homeassistant", a.homeassistant != b.homeassistant)
        .key("ca_file", a.caFile != b.caFile)
        .key("cert_file", a.certFile != b.certFile)
        .key("key_file", a.keyFile != b.keyFile)
        .text();
}

const LineConfig* named(const std::vector<LineConfig>& lines, const std::string& name) {
    const auto it = std::find_if(lines.begin(), lines.end(),
                                 [&name](const LineConfig& line) { return line.name == name; });
    return it == lines.end() ? nullptr : &*it;
}

} // namespace

std::vector<std::string> configChanges(const ServeConfig& before, const ServeConfig& after) {
    std::vector<std::string> out;
    for (const LineConfig& line : before.lines) {
        if (named(after.lines, line.name) == nullptr) {
            out.push_back("line " + line.name + " removed");
        }
    }
    for (const LineConfig& line : after.lines) {
        const LineConfig* old = named(before.lines, line.name);
        if (old == nullptr) {
            out.push_back("line " + line.name + " added");
        } else if (!(*old == line)) {
            out.push_back("line " + line.name + " changed: " + lineDifferences(*old, line));
        }
    }
    if (before.mqtt && !after.mqtt) {
        out.push_back("mqtt removed");
    } else if (!before.mqtt && after.mqtt) {
        out.push_back("mqtt added");
    } else if (before.mqtt && after.mqtt && !(*before.mqtt == *after.mqtt)) {
        out.push_back("mqtt changed: " + mqttDifferences(*before.mqtt, *after.mqtt));
    }
    return out;
}

} // namespace serve
