// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "link/Line.h"

#include <array>
#include <chrono>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

// What the service polls, as its TOML file says it, checked in full before
// anything is opened.
namespace serve {

inline constexpr int kChannels = 4;

// The PC's side of a line as tmctl runs it: 8 data bits always.
using LineSettings = links::Line;
using links::Parity;

struct ChannelExport {
    bool exported = true;
    std::string sensor; // the label `sensor`; empty: none
    bool operator==(const ChannelExport&) const = default;
};

// The readings a station's sensors can give, in tenths of a degree, both bounds
// taken: a reading outside is no reading (0x7FFF, 3276.7 °C, is beyond any sensor
// the module takes, yet the module sends it as a value).
struct ValidRange {
    int lowTenths = 0;
    int highTenths = 0;
    bool holds(int tenths) const { return tenths >= lowTenths && tenths <= highTenths; }
    bool operator==(const ValidRange&) const = default;
};

struct StationConfig {
    int address = 1;
    std::string name; // the label `station`; empty: none
    std::array<ChannelExport, kChannels> channels{};
    // The station's `valid`, else its line's; nothing: every reading stands, since
    // the module's own range is not known to us.
    std::optional<ValidRange> valid = std::nullopt;
    bool operator==(const StationConfig&) const = default;
};

// A line's Modbus TCP server for other masters (serve/share/). Loopback only:
// beyond it the requests would cross a network in the clear.
struct ShareConfig {
    std::string host;
    int port = 0; // 0: any free one, as the lock file then tells
    bool readOnly = false;
    bool operator==(const ShareConfig&) const = default;
};

struct LineConfig {
    std::string name;
    std::string port;
    LineSettings settings;
    std::chrono::microseconds interval{0};
    // Nothing: from the rate, as tmctl's.
    std::optional<std::chrono::milliseconds> timeout;
    // Nothing: the 3.5-character silence, rounded up.
    std::optional<std::chrono::milliseconds> gap;
    std::vector<StationConfig> stations;
    // Each station's module ID read too, once it answers: Home Assistant's device
    // entries are named by it, and a changed ID tells a swapped module.
    bool moduleIds = false;
    // The line's own `valid`, which its stations take unless they give their own.
    std::optional<ValidRange> valid = std::nullopt;
    std::optional<ShareConfig> share = std::nullopt;
    bool operator==(const LineConfig&) const = default;
};

inline constexpr int kMqttPort = 1883;
inline constexpr int kMqttTlsPort = 8883;

// "127.0.0.1:1502" as the share's address, "[::1]:1502" for IPv6.
std::string shareAddress(const ShareConfig& share);

// Where the readings are published as well. Never the password itself: only the
// file that holds it.
struct MqttConfig {
    std::string host;
    int port = kMqttPort;
    std::string clientId;     // default: tmctl-<host name>-<hash of the file's name>
    std::string username;     // empty: no login
    std::string passwordFile; // an absolute path, or a systemd credential's name
    std::string topicPrefix = "tmconsole";
    std::string node; // default: the host name
    int qos = 0;
    bool homeassistant = false;
    // mqtts://: TLS, the broker's certificate checked against `caFile` (empty: the
    // system's CA store) and its host name; a client certificate when given.
    bool tls = false;
    std::string caFile;
    std::string certFile;
    std::string keyFile;
    bool operator==(const MqttConfig&) const = default;
};

// "mqtt://HOST:PORT" or "mqtts://HOST:PORT", an IPv6 address in brackets.
std::string brokerUrl(const MqttConfig& mqtt);

// How the pages are served beyond loopback: HTTPS with the certificate and key
// given, and a login (users and their bcrypt hashes) when any user is given.
struct HttpConfig {
    std::string tlsCertFile;
    std::string tlsKeyFile;
    std::map<std::string, std::string> basicAuthUsers;
    bool operator==(const HttpConfig&) const = default;
};

struct ServeConfig {
    std::string file;
    std::vector<LineConfig> lines;
    std::optional<MqttConfig> mqtt = std::nullopt;
    HttpConfig http = {};
    bool operator==(const ServeConfig&) const = default;
};

// "FILE:LINE: KEY: what is wrong", one line, for standard error.
class ConfigError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

inline constexpr std::chrono::seconds kDefaultInterval{5};

// The file as the service takes it: parsed, and its MQTT password file refused
// when other users may read it.
ServeConfig loadConfig(const std::string& path);
// The same from text in memory, `file` naming it in messages; `hostName` fills the
// MQTT defaults.
ServeConfig parseConfig(const std::string& text, const std::string& file,
                        const std::string& hostName);
// As above, with this host's name.
ServeConfig parseConfig(const std::string& text, const std::string& file);
std::string thisHostName();

// The silence that ends a frame at `settings`: 3.5 characters, rounded up to the
// microsecond.
std::chrono::microseconds frameGap(const LineSettings& settings);
// The line's gap_ms, or the frame gap at its settings.
std::chrono::microseconds pauseBetweenRequests(const LineConfig& line);

} // namespace serve
