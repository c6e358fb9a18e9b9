// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "serve/config/Config.h"

#include "device/Files.h"
#include "device/ValueChecks.h"
#include "link/DeviceNames.h"
#include "modbus/NetworkPort.h"
#include "serve/config/SecretFile.h"

#include <toml.hpp>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>

namespace serve {

namespace {

using Table = toml::value::table_type;

constexpr double kMaxIntervalSeconds = 3600;
// A read may take this long, and a stop waits for the read underway.
constexpr std::int64_t kMaxTimeoutMs = 1000;
constexpr std::int64_t kMaxGapMs = 1000;

// Where a fault lies, for the message: the file, a value's line, the key's path.
class Place {
public:
    Place(const std::string& file, std::string key) : file_(file), key_(std::move(key)) {}

    [[noreturn]] void fail(const toml::value& at, const std::string& what) const {
        throw ConfigError(file_ + ":" + std::to_string(at.location().line()) + ": " + key_ + ": " +
                          what);
    }
    Place operator/(const std::string& key) const {
        return Place(file_, key_.empty() ? key : key_ + "." + key);
    }
    Place operator[](std::size_t index) const {
        return Place(file_, key_ + "[" + std::to_string(index + 1) + "]");
    }

private:
    const std::string& file_;
    std::string key_;
};

std::string typeName(const toml::value& v) {
    std::ostringstream out;
    out << v.type();
    return out.str();
}

void onlyKnownKeys(const toml::value& table, const Place& place,
                   const std::set<std::string>& known) {
    for (const auto& [key, value] : table.as_table()) {
        if (known.count(key) == 0) {
            (place / key).fail(value, "unknown key");
        }
    }
}

const toml::value* lookUp(const toml::value& table, const std::string& key) {
    const Table& t = table.as_table();
    const auto it = t.find(key);
    return it == t.end() ? nullptr : &it->second;
}

std::string text(const toml::value& v, const Place& place) {
    if (!v.is_string()) {
        place.fail(v, "a string is needed, not " + typeName(v));
    }
    return v.as_string().str;
}

std::int64_t integer(const toml::value& v, const Place& place) {
    if (!v.is_integer()) {
        place.fail(v, "a whole number is needed, not " + typeName(v));
    }
    return v.as_integer();
}

std::int64_t integerIn(const toml::value& v, const Place& place, std::int64_t min,
                       std::int64_t max) {
    const std::int64_t n = integer(v, place);
    if (n < min || n > max) {
        place.fail(v, std::to_string(n) + " is outside " + std::to_string(min) + ".." +
                          std::to_string(max));
    }
    return n;
}

std::chrono::microseconds interval(const toml::value& v, const Place& place) {
    if (!v.is_integer() && !v.is_floating()) {
        place.fail(v, "a number of seconds is needed, not " + typeName(v));
    }
    const double seconds = v.is_integer() ? static_cast<double>(v.as_integer()) : v.as_floating();
    if (!std::isfinite(seconds) || seconds <= 0 || seconds > kMaxIntervalSeconds) {
        place.fail(v, "seconds above 0 and at most 3600 are needed");
    }
    return std::chrono::microseconds(std::llround(seconds * 1e6));
}

LineSettings settingsOf(const toml::value& line, const Place& place) {
    LineSettings settings;
    if (const auto* v = lookUp(line, "baud")) {
        const std::int64_t baud = integer(*v, place / "baud");
        if (baud <= 0 || baud > INT_MAX || !device::PcLineRuns(static_cast<int>(baud))) {
            (place / "baud").fail(*v, std::to_string(baud) + " baud: a PC line cannot run it");
        }
        settings.baud = static_cast<int>(baud);
    }
    if (const auto* v = lookUp(line, "stop")) {
        const std::int64_t stop = integer(*v, place / "stop");
        if (stop != 1 && stop != 2) {
            (place / "stop").fail(*v, "1 or 2 stop bits");
        }
        settings.stopBits = static_cast<int>(stop);
    }
    if (const auto* v = lookUp(line, "parity")) {
        const std::string name = text(*v, place / "parity");
        if (const auto parity = links::parityFromName(name)) {
            settings.parity = *parity;
        } else {
            (place / "parity").fail(*v, "\"" + name + "\": none, odd or even");
        }
    }
    return settings;
}

std::array<ChannelExport, kChannels> channelsOf(const toml::value& v, const Place& place) {
    if (!v.is_array() || v.as_array().size() != kChannels) {
        place.fail(v, "a list of 4 names is needed (\"\" for a channel not exported)");
    }
    std::array<ChannelExport, kChannels> channels{};
    for (std::size_t i = 0; i < channels.size(); ++i) {
        const std::string name = text(v.as_array()[i], place[i]);
        channels[i] = {!name.empty(), name};
    }
    return channels;
}

// A temperature register holds -3276.8..3276.7 °C: a bound beyond is a slip.
constexpr double kLowestDegrees = -3276.8;
constexpr double kHighestDegrees = 3276.7;

double degrees(const toml::value& v, const Place& place) {
    if (!v.is_integer() && !v.is_floating()) {
        place.fail(v, "a temperature in °C is needed, not " + typeName(v));
    }
    const double value = v.is_integer() ? static_cast<double>(v.as_integer()) : v.as_floating();
    if (!std::isfinite(value) || value < kLowestDegrees || value > kHighestDegrees) {
        place.fail(v, "a temperature from -3276.8 to 3276.7 °C is needed");
    }
    return value;
}

// valid = [LOW, HIGH] in °C, to the tenth.
ValidRange validOf(const toml::value& v, const Place& place) {
    if (!v.is_array() || v.as_array().size() != 2) {
        place.fail(v, "[LOW, HIGH] in °C is needed, as [-50.0, 400.0]");
    }
    const double low = degrees(v.as_array()[0], place[0]);
    const double high = degrees(v.as_array()[1], place[1]);
    if (low > high) {
        place.fail(v, "the low bound is above the high one");
    }
    return {static_cast<int>(std::lround(low * 10)), static_cast<int>(std::lround(high * 10))};
}

StationConfig stationOf(const toml::value& table, const Place& place,
                        const std::optional<ValidRange>& lineValid) {
    onlyKnownKeys(table, place, {"address", "name", "channels", "valid"});
    StationConfig station;
    const auto* address = lookUp(table, "address");
    if (address == nullptr) {
        place.fail(table, "no address");
    }
    station.address = static_cast<int>(integerIn(
        *address, place / "address", device::kUnicastStations.min, device::kUnicastStations.max));
    if (const auto* v = lookUp(table, "name")) {
        station.name = text(*v, place / "name");
    }
    if (const auto* v = lookUp(table, "channels")) {
        station.channels = channelsOf(*v, place / "channels");
    }
    station.valid = lineValid;
    if (const auto* v = lookUp(table, "valid")) {
        station.valid = validOf(*v, place / "valid");
    }
    return station;
}

const toml::array& tablesOf(const toml::value& v, const Place& place) {
    if (!v.is_array()) {
        place.fail(v, "a list of tables is needed, not " + typeName(v));
    }
    for (std::size_t i = 0; i < v.as_array().size(); ++i) {
        if (!v.as_array()[i].is_table()) {
            place[i].fail(v.as_array()[i], "a table is needed");
        }
    }
    return v.as_array();
}

// A loopback address (127.0.0.0/8 as four decimal octets, ::1) or localhost:
// what a share may listen on. Read from the text, not the system's resolver,
// which on Windows answers nothing before its sockets are set up (tmctl's
// backup reads this file too).
bool loopback(const std::string& host) {
    if (host == "localhost" || host == "::1" || host == "0:0:0:0:0:0:0:1") {
        return true;
    }
    int octets = 0;
    int first = -1;
    for (std::size_t at = 0; at <= host.size() && octets < 5; ++octets) {
        const std::size_t end = std::min(host.find('.', at), host.size());
        int octet = -1;
        const auto [stop, error] = std::from_chars(host.data() + at, host.data() + end, octet);
        if (error != std::errc() || stop != host.data() + end || end == at || octet > 255) {
            return false;
        }
        first = octets == 0 ? octet : first;
        at = end + 1;
    }
    return octets == 4 && first == 127;
}

// `share = "127.0.0.1:1502"` and its `read_only`.
std::optional<ShareConfig> shareOf(const toml::value& table, const Place& place) {
    const auto* share = lookUp(table, "share");
    const auto* readOnly = lookUp(table, "read_only");
    if (share == nullptr) {
        if (readOnly != nullptr) {
            (place / "read_only").fail(*readOnly, "only with a share");
        }
        return std::nullopt;
    }
    const Place at = place / "share";
    const std::string address = text(*share, at);
    const auto colon = address.rfind(':');
    ShareConfig out;
    out.host = address.substr(0, colon == std::string::npos ? 0 : colon);
    if (out.host.size() >= 2 && out.host.front() == '[' && out.host.back() == ']') {
        out.host = out.host.substr(1, out.host.size() - 2);
    }
    const char* portText = address.c_str() + (colon == std::string::npos ? 0 : colon + 1);
    const char* end = address.c_str() + address.size();
    const auto [stop, error] = std::from_chars(portText, end, out.port);
    if (colon == std::string::npos || out.host.empty() || error != std::errc() || stop != end ||
        out.port < 0 || out.port > 65535) {
        at.fail(*share, "\"" + address +
                            "\": HOST:PORT is needed, as 127.0.0.1:1502 (port 0: any free one)");
    }
    if (!loopback(out.host)) {
        at.fail(*share, "\"" + address +
                            "\": a share listens on loopback only (127.0.0.1, ::1 or "
                            "localhost), since Modbus TCP carries writes in the clear");
    }
    if (readOnly != nullptr) {
        if (!readOnly->is_boolean()) {
            (place / "read_only")
                .fail(*readOnly, "true or false is needed, not " + typeName(*readOnly));
        }
        out.readOnly = readOnly->as_boolean();
    }
    return out;
}

LineConfig lineOf(const toml::value& table, const Place& place,
                  std::chrono::microseconds defaultInterval) {
    onlyKnownKeys(table, place,
                  {"name", "port", "baud", "parity", "stop", "interval", "timeout_ms", "gap_ms",
                   "valid", "station", "share", "read_only"});
    LineConfig line;
    const auto* name = lookUp(table, "name");
    if (name == nullptr) {
        place.fail(table, "no name");
    }
    line.name = text(*name, place / "name");
    if (line.name.empty()) {
        (place / "name").fail(*name, "an empty name");
    }
    const auto* port = lookUp(table, "port");
    if (port == nullptr) {
        place.fail(table, "no port");
    }
    line.port = text(*port, place / "port");
    if (line.port.empty()) {
        (place / "port").fail(*port, "an empty port");
    }
    const auto network = ParseNetworkPort(line.port);
    if (const auto* error = std::get_if<PortNameError>(&network)) {
        (place / "port").fail(*port, error->message);
    }
    line.settings = settingsOf(table, place);
    line.interval = defaultInterval;
    if (const auto* v = lookUp(table, "interval")) {
        line.interval = interval(*v, place / "interval");
    }
    if (const auto* v = lookUp(table, "timeout_ms")) {
        line.timeout =
            std::chrono::milliseconds(integerIn(*v, place / "timeout_ms", 1, kMaxTimeoutMs));
    }
    if (const auto* v = lookUp(table, "gap_ms")) {
        line.gap = std::chrono::milliseconds(integerIn(*v, place / "gap_ms", 0, kMaxGapMs));
    }
    if (const auto* v = lookUp(table, "valid")) {
        line.valid = validOf(*v, place / "valid");
    }
    line.share = shareOf(table, place);
    const auto* stations = lookUp(table, "station");
    if (stations == nullptr) {
        place.fail(table, "no [[line.station]]");
    }
    const toml::array& list = tablesOf(*stations, place / "station");
    if (list.empty()) {
        (place / "station").fail(*stations, "no station");
    }
    std::map<int, std::size_t> seen;
    for (std::size_t i = 0; i < list.size(); ++i) {
        const Place at = (place / "station")[i];
        line.stations.push_back(stationOf(list[i], at, line.valid));
        const int address = line.stations.back().address;
        if (const auto [it, fresh] = seen.emplace(address, i); !fresh) {
            (at / "address")
                .fail(list[i].as_table().at("address"),
                      "address " + std::to_string(address) + " is already station " +
                          std::to_string(it->second + 1) + " of this line");
        }
    }
    return line;
}

// Two names of one device (a by-id link and its ttyUSB0, or tcp://gw and
// tcp://gw:502) are one port.
std::string deviceIdentity(const std::string& port) {
    const auto parsed = ParseNetworkPort(port);
    if (const auto* network = std::get_if<NetworkPort>(&parsed)) {
        return NetworkPortName(*network);
    }
    return links::realDevice(port);
}

// One level of an MQTT topic: no separator, no wildcard.
bool topicLevel(const std::string& name) {
    return !name.empty() && name.find_first_of("/+#") == std::string::npos;
}

// "mqtt://HOST[:PORT]" or "mqtts://HOST[:PORT]", an IPv6 address in brackets.
void brokerOf(const toml::value& v, const Place& place, MqttConfig& mqtt) {
    const std::string url = text(v, place);
    mqtt.tls = url.rfind("mqtts://", 0) == 0;
    if (!mqtt.tls && url.rfind("mqtt://", 0) != 0) {
        place.fail(v, "\"" + url + "\": mqtt://HOST[:PORT] or mqtts://HOST[:PORT] (TLS)");
    }
    mqtt.port = mqtt.tls ? kMqttTlsPort : kMqttPort;
    std::string rest = url.substr(mqtt.tls ? 8 : 7);
    if (!rest.empty() && rest.back() == '/') {
        rest.pop_back();
    }
    std::string host;
    std::string port;
    if (rest.rfind('[', 0) == 0) {
        const std::size_t close = rest.find(']');
        if (close == std::string::npos) {
            place.fail(v, "\"" + url + "\": no ] after the IPv6 address");
        }
        host = rest.substr(1, close - 1);
        if (close + 1 < rest.size()) {
            if (rest[close + 1] != ':') {
                place.fail(v, "\"" + url + "\": mqtt[s]://HOST[:PORT] is needed");
            }
            port = rest.substr(close + 2);
        }
    } else {
        const std::size_t colon = rest.find(':');
        host = rest.substr(0, colon);
        if (colon != std::string::npos) {
            port = rest.substr(colon + 1);
        }
    }
    if (host.empty() || host.find_first_of("/?#@ ") != std::string::npos) {
        place.fail(v, "\"" + url + "\": mqtt[s]://HOST[:PORT] is needed");
    }
    mqtt.host = host;
    if (!port.empty() || rest.find(':') != std::string::npos) {
        int number = 0;
        const auto [end, error] = std::from_chars(port.data(), port.data() + port.size(), number);
        if (error != std::errc() || end != port.data() + port.size() || number < 1 ||
            number > 65535) {
            place.fail(v, "\"" + url + "\": the port must be 1..65535");
        }
        mqtt.port = number;
    }
}

std::string nonEmptyText(const toml::value& v, const Place& place) {
    std::string out = text(v, place);
    if (out.empty()) {
        place.fail(v, "an empty value");
    }
    return out;
}

// tmctl-<host name>-<FNV-1a of the configuration's resolved path>: two services on
// one host, each with its own file, never take each other's place at the broker,
// and "serve.toml", "./serve.toml" and its absolute path give one service one id
// (three ids would leave two stale sessions on the broker after two restarts).
std::string defaultClientId(const std::string& hostName, const std::string& file) {
    std::error_code error;
    const std::filesystem::path resolved =
        std::filesystem::weakly_canonical(std::filesystem::absolute(file, error), error);
    const std::string path = error ? file : resolved.string();
    std::uint32_t hash = 0x811c9dc5;
    for (const char c : path) {
        hash = (hash ^ static_cast<unsigned char>(c)) * 0x01000193;
    }
    char text[9];
    std::snprintf(text, sizeof text, "%08x", static_cast<unsigned>(hash));
    return "tmctl-" + hostName + "-" + text;
}

MqttConfig mqttOf(const toml::value& table, const Place& place, const std::string& hostName,
                  const std::string& file) {
    if (!table.is_table()) {
        place.fail(table, "a table is needed, not " + typeName(table));
    }
    if (const auto* v = lookUp(table, "password")) {
        (place / "password")
            .fail(*v, "the password is never written here: put it alone in a file that only "
                      "the service can read, and name that file with password_file");
    }
    onlyKnownKeys(table, place,
                  {"url", "client_id", "username", "password_file", "topic_prefix", "node", "qos",
                   "homeassistant", "ca_file", "cert_file", "key_file"});
    MqttConfig mqtt;
    const auto* url = lookUp(table, "url");
    if (url == nullptr) {
        place.fail(table, "no url");
    }
    brokerOf(*url, place / "url", mqtt);
    mqtt.clientId = defaultClientId(hostName, file);
    if (const auto* v = lookUp(table, "client_id")) {
        mqtt.clientId = nonEmptyText(*v, place / "client_id");
    }
    if (const auto* v = lookUp(table, "username")) {
        mqtt.username = nonEmptyText(*v, place / "username");
    }
    if (const auto* v = lookUp(table, "password_file")) {
        mqtt.passwordFile = nonEmptyText(*v, place / "password_file");
        if (mqtt.passwordFile.front() != '/' && mqtt.passwordFile.find('/') != std::string::npos) {
            (place / "password_file")
                .fail(*v, "\"" + mqtt.passwordFile +
                              "\": an absolute path, or a systemd credential's name without /");
        }
        if (mqtt.username.empty()) {
            (place / "password_file").fail(*v, "a password needs a username");
        }
    }
    if (const auto* v = lookUp(table, "topic_prefix")) {
        mqtt.topicPrefix = text(*v, place / "topic_prefix");
        const std::string& prefix = mqtt.topicPrefix;
        if (prefix.empty() || prefix.front() == '/' || prefix.back() == '/' ||
            prefix.find("//") != std::string::npos ||
            prefix.find_first_of("+#") != std::string::npos) {
            (place / "topic_prefix")
                .fail(*v, "\"" + prefix + "\": topic levels joined by /, without + or #");
        }
    }
    mqtt.node = hostName;
    if (const auto* v = lookUp(table, "node")) {
        mqtt.node = text(*v, place / "node");
    }
    if (!topicLevel(mqtt.node)) {
        const toml::value& at = lookUp(table, "node") ? *lookUp(table, "node") : table;
        (place / "node").fail(at, "\"" + mqtt.node + "\": one topic level, without /, + or #");
    }
    if (const auto* v = lookUp(table, "qos")) {
        mqtt.qos = static_cast<int>(integerIn(*v, place / "qos", 0, 1));
    }
    for (const auto& [key, member] :
         {std::pair{"ca_file", &MqttConfig::caFile}, std::pair{"cert_file", &MqttConfig::certFile},
          std::pair{"key_file", &MqttConfig::keyFile}}) {
        if (const auto* v = lookUp(table, key)) {
            mqtt.*member = nonEmptyText(*v, place / key);
            if (!mqtt.tls) {
                (place / key).fail(*v, "only with an mqtts:// url");
            }
        }
    }
    if (mqtt.certFile.empty() != mqtt.keyFile.empty()) {
        (place / (mqtt.certFile.empty() ? "key_file" : "cert_file"))
            .fail(table, "cert_file and key_file go together");
    }
    if (const auto* v = lookUp(table, "homeassistant")) {
        if (!v->is_boolean()) {
            (place / "homeassistant").fail(*v, "true or false is needed, not " + typeName(*v));
        }
        mqtt.homeassistant = v->as_boolean();
    }
    return mqtt;
}

// bcrypt as crypt(3) writes it: $2a$, $2b$ or $2y$, the cost, 53 characters.
bool bcryptHash(const std::string& hash) {
    return hash.size() == 60 && hash[0] == '$' && hash[1] == '2' &&
           (hash[2] == 'a' || hash[2] == 'b' || hash[2] == 'y') && hash[3] == '$';
}

HttpConfig httpOf(const toml::value& table, const Place& place) {
    if (!table.is_table()) {
        place.fail(table, "a table is needed, not " + typeName(table));
    }
    onlyKnownKeys(table, place, {"tls_cert_file", "tls_key_file", "basic_auth_users"});
    HttpConfig http;
    if (const auto* v = lookUp(table, "tls_cert_file")) {
        http.tlsCertFile = nonEmptyText(*v, place / "tls_cert_file");
    }
    if (const auto* v = lookUp(table, "tls_key_file")) {
        http.tlsKeyFile = nonEmptyText(*v, place / "tls_key_file");
    }
    if (http.tlsCertFile.empty() != http.tlsKeyFile.empty()) {
        (place / (http.tlsCertFile.empty() ? "tls_key_file" : "tls_cert_file"))
            .fail(table, "tls_cert_file and tls_key_file go together");
    }
    if (const auto* users = lookUp(table, "basic_auth_users")) {
        const Place at = place / "basic_auth_users";
        if (!users->is_table()) {
            at.fail(*users, "a table of users and their bcrypt hashes is needed");
        }
        for (const auto& [user, hash] : users->as_table()) {
            const std::string text = nonEmptyText(hash, at / user);
            if (user.empty() || user.find(':') != std::string::npos) {
                (at / user).fail(hash, "a user name without :");
            }
            if (!bcryptHash(text)) {
                (at / user).fail(hash, "a bcrypt hash ($2y$...) is needed, as htpasswd -nbBC 10 "
                                       "USER PASSWORD makes it; never the password itself");
            }
            http.basicAuthUsers[user] = text;
        }
    }
    return http;
}

// How deep the file's arrays and inline tables nest: a station's channels are two
// levels down, an inline table of channels three. toml11 descends by recursion,
// so 7,000 levels overflow a thread's stack; 32 leaves room for any layout.
constexpr int kDeepestNesting = 32;

std::string firstLine(const std::string& text) {
    return text.substr(0, text.find('\n'));
}

// The length of the UTF-8 sequence at `at`, or 0 when it is none (a stray
// continuation byte, a Latin-1 letter, an overlong form, a surrogate, beyond U+10FFFF).
std::size_t utf8Length(const std::string& text, std::size_t at) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    if (lead < 0x80) {
        return 1;
    }
    std::size_t length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        low = lead == 0xE0 ? 0xA0 : 0x80;
        high = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
        return 0;
    }
    if (at + length > text.size()) {
        return 0;
    }
    for (std::size_t i = 1; i < length; ++i) {
        const unsigned char next = byte(at + i);
        if (next < (i == 1 ? low : 0x80) || next > (i == 1 ? high : 0xBF)) {
            return 0;
        }
    }
    return length;
}

// What toml11 does not survive, refused before it parses: bytes that are not
// UTF-8 (a literal string read past its buffer on them) and nesting deeper than
// kDeepestNesting. Strings and comments are stepped over as TOML reads them, so
// that a bracket inside one does not count.
void refuseUnsafeText(const std::string& text, const std::string& file) {
    std::size_t line = 1;
    const auto fail = [&](const std::string& what) {
        throw ConfigError(file + ":" + std::to_string(line) + ": " + what);
    };
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t length = utf8Length(text, i);
        if (length == 0) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "0x%02X", static_cast<unsigned char>(text[i]));
            fail(std::string("not UTF-8 (byte ") + hex +
                 "); save the file as UTF-8 (a letter saved as Latin-1 is one such byte)");
        }
        line += text[i] == '\n' ? 1 : 0;
        i += length;
    }
    line = 1;
    int depth = 0;
    const auto starts = [&](std::size_t i, const char* with) {
        return text.compare(i, std::strlen(with), with) == 0;
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\n') {
            ++line;
        } else if (c == '#') {
            while (i + 1 < text.size() && text[i + 1] != '\n') {
                ++i;
            }
        } else if (c == '"' || c == '\'') {
            const bool basic = c == '"';
            const bool multi = starts(i, basic ? "\"\"\"" : "\'\'\'");
            const std::string close = multi ? std::string(3, c) : std::string(1, c);
            i += multi ? 3 : 1;
            while (i < text.size() && !starts(i, close.c_str())) {
                if (text[i] == '\n') {
                    if (!multi) {
                        break;
                    }
                    ++line;
                }
                i += basic && text[i] == '\\' && i + 1 < text.size() && text[i + 1] != '\n' ? 2 : 1;
            }
            if (i < text.size() && text[i] == '\n') {
                ++line;
            } else {
                i += close.size() - 1;
            }
        } else if (c == '[' || c == '{') {
            if (++depth > kDeepestNesting) {
                fail("arrays and inline tables nest deeper than " +
                     std::to_string(kDeepestNesting) + " levels");
            }
        } else if ((c == ']' || c == '}') && depth > 0) {
            --depth;
        }
    }
}

ServeConfig configOf(const toml::value& root, const std::string& file, const std::string& hostName);

} // namespace

std::string shareAddress(const ShareConfig& share) {
    const bool v6 = share.host.find(':') != std::string::npos;
    return (v6 ? "[" + share.host + "]" : share.host) + ":" + std::to_string(share.port);
}

std::string brokerUrl(const MqttConfig& mqtt) {
    const bool v6 = mqtt.host.find(':') != std::string::npos;
    return (mqtt.tls ? "mqtts://" : "mqtt://") + (v6 ? "[" + mqtt.host + "]" : mqtt.host) + ":" +
           std::to_string(mqtt.port);
}

ServeConfig parseConfig(const std::string& text, const std::string& file) {
    return parseConfig(text, file, thisHostName());
}

ServeConfig parseConfig(const std::string& text, const std::string& file,
                        const std::string& hostName) {
    refuseUnsafeText(text, file);
    toml::value root;
    try {
        std::istringstream in(text);
        root = toml::parse(in, file);
    } catch (const toml::exception& error) {
        // toml11 draws the place under its message; the first line says what.
        std::string what = error.what();
        what = what.substr(0, what.find('\n'));
        for (const std::string prefix : {"[error] ", "toml::"}) {
            if (what.rfind(prefix, 0) == 0) {
                what = what.substr(prefix == "toml::" ? what.find(": ") + 2 : prefix.size());
            }
        }
        throw ConfigError(file + ":" + std::to_string(error.location().line()) + ": " + what);
    } catch (const std::exception& error) {
        throw ConfigError(file + ": cannot be read as TOML: " + error.what());
    }
    try {
        return configOf(root, file, hostName);
    } catch (const ConfigError&) {
        throw;
    } catch (const toml::exception& error) {
        throw ConfigError(file + ":" + std::to_string(error.location().line()) + ": " +
                          firstLine(error.what()));
    } catch (const std::exception& error) {
        throw ConfigError(file + ": " + error.what());
    }
}

namespace {

ServeConfig configOf(const toml::value& root, const std::string& file,
                     const std::string& hostName) {
    const Place top(file, "");
    onlyKnownKeys(root, top, {"interval", "line", "mqtt", "http"});
    std::chrono::microseconds defaultInterval = kDefaultInterval;
    if (const auto* v = lookUp(root, "interval")) {
        defaultInterval = interval(*v, top / "interval");
    }
    const auto* lines = lookUp(root, "line");
    if (lines == nullptr) {
        throw ConfigError(file + ": line: no [[line]] to poll");
    }
    ServeConfig config{file, {}, {}, {}};
    if (const auto* v = lookUp(root, "mqtt")) {
        config.mqtt = mqttOf(*v, top / "mqtt", hostName, file);
    }
    if (const auto* v = lookUp(root, "http")) {
        config.http = httpOf(*v, top / "http");
    }
    const toml::array& list = tablesOf(*lines, top / "line");
    if (list.empty()) {
        (top / "line").fail(*lines, "no line to poll");
    }
    std::map<std::string, std::size_t> names;
    std::map<std::string, std::size_t> ports;
    std::map<std::string, std::size_t> shares;
    for (std::size_t i = 0; i < list.size(); ++i) {
        const Place at = (top / "line")[i];
        config.lines.push_back(lineOf(list[i], at, defaultInterval));
        const LineConfig& line = config.lines.back();
        const Table& table = list[i].as_table();
        if (const auto [it, fresh] = names.emplace(line.name, i); !fresh) {
            (at / "name")
                .fail(table.at("name"), "\"" + line.name + "\" is already line " +
                                            std::to_string(it->second + 1) + "'s name");
        }
        if (const auto [it, fresh] = ports.emplace(deviceIdentity(line.port), i); !fresh) {
            (at / "port")
                .fail(table.at("port"),
                      line.port + " is already line " + std::to_string(it->second + 1) + "'s port");
        }
        if (line.share && line.share->port != 0) {
            if (const auto [it, fresh] = shares.emplace(shareAddress(*line.share), i); !fresh) {
                (at / "share")
                    .fail(table.at("share"), shareAddress(*line.share) + " is already line " +
                                                 std::to_string(it->second + 1) + "'s share");
            }
        }
        if (config.mqtt) {
            // The line's name is a level of its stations' topics.
            if (!topicLevel(line.name)) {
                (at / "name")
                    .fail(table.at("name"),
                          "\"" + line.name + "\": with [mqtt], a name without /, + or #");
            }
        }
        // Read on every line: a station whose module ID changes holds a swapped module.
        config.lines.back().moduleIds = true;
    }
    return config;
}

} // namespace

ServeConfig loadConfig(const std::string& path) {
    const device::FileText file = device::ReadWholeFile(path, device::kLongestConfigBytes);
    if (!file) {
        throw ConfigError(file.message);
    }
    ServeConfig config = parseConfig(file.text, path);
    // The broker's TLS files are read by libmosquitto on its own thread, where a FIFO
    // would hold the client for good: one that is no regular file is refused here. One
    // missing may come yet (a mount), and is told when the client connects.
    if (config.mqtt) {
        for (const auto& [key, name] : {std::pair{"ca_file", config.mqtt->caFile},
                                        {"cert_file", config.mqtt->certFile},
                                        {"key_file", config.mqtt->keyFile}}) {
            if (name.empty()) {
                continue;
            }
            const device::FileText start = device::ReadFileStart(name, 0);
            if (start.fault == device::FileFault::NotRegular) {
                throw ConfigError(path + ": mqtt." + key + ": " + start.message);
            }
        }
    }
    // A secret that other users may read, or whose line is not the password as typed,
    // is a fault of the configuration; one that cannot be read yet may come (a
    // credential, a mount), and is logged meanwhile.
    if (config.mqtt && !config.mqtt->passwordFile.empty()) {
        const SecretResult secret = readSecret(config.mqtt->passwordFile);
        if (const auto* problem = std::get_if<SecretProblem>(&secret);
            problem != nullptr && (problem->kind == SecretProblem::Kind::Exposed ||
                                   problem->kind == SecretProblem::Kind::Malformed)) {
            throw ConfigError(path + ": mqtt.password_file: " + problem->message);
        }
    }
    return config;
}

std::chrono::microseconds frameGap(const LineSettings& settings) {
    const long long bits = 1 + 8 + (settings.parity == Parity::None ? 0 : 1) + settings.stopBits;
    // 3.5 characters: seven half-characters at twice the rate. To the microsecond,
    // since at fast rates a millisecond is several times the silence itself.
    const long long halfRate = 2LL * std::max(settings.baud, 1);
    return std::chrono::microseconds((7 * bits * 1'000'000 + halfRate - 1) / halfRate);
}

std::chrono::microseconds pauseBetweenRequests(const LineConfig& line) {
    return line.gap ? std::chrono::microseconds(*line.gap) : frameGap(line.settings);
}

} // namespace serve
