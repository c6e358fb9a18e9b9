// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "serve/http/BasicAuth.h"

#include <arpa/inet.h>
#include <crypt.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstring>
#include <memory>

namespace serve {

namespace {

// A hash that no password gives, its cost put in by costOf's digits: the same
// work as a user's check, never a match.
constexpr std::string_view kNoUserSalt = "LDCbJnEHE3Bmsh.mCKdb4.TqnBUy.cbrKRDztjrM7inkotVu6gkva";
// htpasswd's default, for a server with no users (which checks no passwords).
constexpr int kDefaultCost = 10;

// "$2b$12$...": the 12, the log2 of the rounds. Nothing for a text that is not a
// bcrypt hash, which the server's configuration refuses anyway.
std::optional<int> costOf(const std::string& hash) {
    // The size comes first, since the tests reach index 6. The letter at index 2 is left open, so
    // "$2y$10$" and "$2b$10$" both give 10.
    if (hash.size() < 7 || hash.compare(0, 2, "$2") != 0 || hash[3] != '$' || hash[6] != '$' ||
        hash[4] < '0' || hash[4] > '3' || hash[5] < '0' || hash[5] > '9') {
        return std::nullopt;
    }
    const int cost = (hash[4] - '0') * 10 + (hash[5] - '0');
    return cost >= 4 && cost <= 31 ? std::optional<int>(cost) : std::nullopt;
}

// Goes through the whole of `b` wherever the first difference lies, so the time taken does not
// tell how much matched. A differing length is noted at the start, and `a`'s first byte stands in
// beyond its end to keep the reads in bounds.
bool sameBytes(const char* a, const std::string& b) {
    const std::size_t length = std::strlen(a);
    unsigned char differs = length == b.size() ? 0 : 1;
    for (std::size_t i = 0; i < b.size(); ++i) {
        differs |= static_cast<unsigned char>(a[i < length ? i : 0] ^ b[i]);
    }
    return differs == 0;
}

int base64Digit(char c) {
    if (c >= 'A' && c <= 'Z') {
        return c - 'A';
    }
    if (c >= 'a' && c <= 'z') {
        return c - 'a' + 26;
    }
    if (c >= '0' && c <= '9') {
        return c - '0' + 52;
    }
    return c == '+' ? 62 : c == '/' ? 63 : -1;
}

// Takes text with or without its padding; a character outside the alphabet, a space included,
// refuses the whole. "TQ==" is cut to "TQ", digits 19 and 16: 12 bits holding 1232, and 1232 >> 4
// is 77, "M".
std::optional<std::string> base64(std::string_view text) {
    while (!text.empty() && text.back() == '=') {
        text.remove_suffix(1);
    }
    // One digit left over carries 6 of a byte's 8 bits: no text ends so.
    if (text.size() % 4 == 1) {
        return std::nullopt;
    }
    std::string out;
    unsigned bits = 0;
    int held = 0;
    for (const char c : text) {
        const int digit = base64Digit(c);
        if (digit < 0) {
            return std::nullopt;
        }
        // Bytes already given out stay in the high bits until they are shifted off the top; only
        // the lowest `held` bits still count, so that overflow does no harm.
        bits = (bits << 6) | static_cast<unsigned>(digit);
        held += 6;
        if (held >= 8) {
            held -= 8;
            out += static_cast<char>((bits >> held) & 0xFF);
        }
    }
    return out;
}

void wipe(std::string& secret) {
    std::fill(secret.begin(), secret.end(), '\0');
}

} // namespace

// Splits the value of an Authorization header into user and password; nothing for another scheme,
// bad base64 or a missing colon. Either part may come back empty.
std::optional<std::pair<std::string, std::string>> basicCredentials(std::string_view header) {
    constexpr std::string_view kScheme = "basic";
    // The size test guarantees a character after the scheme, which must be a blank: "Basicx" is
    // another scheme. Setting bit 0x20 lowers the header's letters, as "BASIC" is valid too.
    if (header.size() <= kScheme.size() ||
        !std::equal(kScheme.begin(), kScheme.end(), header.begin(),
                    [](char a, char b) { return a == (b | 0x20); }) ||
        (header[kScheme.size()] != ' ' && header[kScheme.size()] != '\t')) {
        return std::nullopt;
    }
    header.remove_prefix(kScheme.size());
    while (!header.empty() && (header.front() == ' ' || header.front() == '\t')) {
        header.remove_prefix(1);
    }
    while (!header.empty() && (header.back() == ' ' || header.back() == '\t')) {
        header.remove_suffix(1);
    }
    std::optional<std::string> decoded = base64(header);
    if (!decoded) {
        return std::nullopt;
    }
    // The first colon divides: "ann:a:b" is user "ann" with password "a:b".
    const auto colon = decoded->find(':');
    if (colon == std::string::npos) {
        wipe(*decoded);
        return std::nullopt;
    }
    std::pair<std::string, std::string> credentials{decoded->substr(0, colon),
                                                    decoded->substr(colon + 1)};
    wipe(*decoded);
    return credentials;
}

// The name under which a client's failed logins are counted. Empty for no address or another
// family, so such clients share one count.
std::string clientKey(const sockaddr* address) {
    char text[INET6_ADDRSTRLEN] = {};
    if (address == nullptr) {
        return {};
    }
    if (address->sa_family == AF_INET) {
        const auto* v4 = reinterpret_cast<const sockaddr_in*>(address);
        inet_ntop(AF_INET, &v4->sin_addr, text, sizeof text);
        return text;
    }
    if (address->sa_family != AF_INET6) {
        return {};
    }
    in6_addr v6 = reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr;
    if (IN6_IS_ADDR_V4MAPPED(&v6)) {
        inet_ntop(AF_INET, &v6.s6_addr[12], text, sizeof text);
        return text;
    }
    // One host can usually take any address in its /64, so the lower 8 bytes are cleared:
    // 2001:db8::5 and 2001:db8::9 both give "2001:db8::/64".
    std::fill(std::begin(v6.s6_addr) + 8, std::end(v6.s6_addr), 0);
    inet_ntop(AF_INET6, &v6, text, sizeof text);
    return std::string(text) + "/64";
}

// Builds the hash that stands in for an unknown user's, at the highest cost among the users'
// hashes, so that a wrong name takes as long as a wrong password for that cost.
Logins::Logins(std::map<std::string, std::string> users) : users_(std::move(users)) {
    int cost = 0;
    for (const auto& [user, hash] : users_) {
        cost = std::max(cost, costOf(hash).value_or(0));
    }
    if (cost == 0) {
        cost = kDefaultCost;
    }
    unknownUser_ = "$2b$" + std::string(1, static_cast<char>('0' + cost / 10)) +
                   static_cast<char>('0' + cost % 10) + "$" + std::string(kNoUserSalt);
}

bool Logins::matches(const std::string& user, const std::string& password) const {
    const auto it = users_.find(user);
    const std::string& hash = it == users_.end() ? unknownUser_ : it->second;
    // crypt_data is some 32 kB: not on a server thread's stack.
    const auto data = std::make_unique<crypt_data>();
    // The stored hash serves as the setting too: crypt_rn takes method, cost and salt from its
    // start and gives the full hash to compare, or null when it fails.
    const char* got = crypt_rn(password.c_str(), hash.c_str(), data.get(), sizeof *data);
    const bool same = got != nullptr && sameBytes(got, hash);
    std::memset(data.get(), 0, sizeof *data);
    // The lookup's result counts only here, after the hashing, so an unknown name is refused
    // without a quicker answer.
    return same && it != users_.end();
}

Logins::Verdict Logins::check(std::optional<std::string_view> authorization,
                              const std::string& client, Time now) {
    // Without a user and password there is nothing to check, and nothing spent.
    if (!authorization) {
        return Verdict::Refused;
    }
    auto credentials = basicCredentials(*authorization);
    if (!credentials) {
        return Verdict::Refused;
    }
    Verdict verdict = Verdict::Allowed;
    // Asked before the hashing, so a throttled client costs no bcrypt work. Even the right
    // password is turned away then, and the attempt adds nothing to the client's count.
    if (throttled(client, now)) {
        verdict = Verdict::Throttled;
    } else if (!matches(credentials->first, credentials->second)) {
        failed(client, now);
        verdict = Verdict::Refused;
    }
    wipe(credentials->second);
    return verdict;
}

// `forgiven_` holds the time at which a client's failures are all worked off. Were the constants 5
// failures and 10 s, five at once would put it 50 s ahead, over the limit of 40 s; 10 s later one
// more attempt is let through.
bool Logins::throttled(const std::string& client, Time now) {
    const auto it = forgiven_.find(client);
    return it != forgiven_.end() &&
           it->second - now > (kLoginFailuresAtOnce - 1) * kLoginFailureEvery;
}

void Logins::failed(const std::string& client, Time now) {
    auto it = forgiven_.find(client);
    if (it == forgiven_.end()) {
        // Keeps the map bounded when many addresses fail. Entries already worked off go first, as
        // they no longer hold anyone back; if none are, the one due soonest makes room.
        if (forgiven_.size() >= kLoginAddressesKept) {
            std::erase_if(forgiven_, [now](const auto& entry) { return entry.second <= now; });
        }
        if (forgiven_.size() >= kLoginAddressesKept) {
            forgiven_.erase(
                std::min_element(forgiven_.begin(), forgiven_.end(),
                                 [](const auto& a, const auto& b) { return a.second < b.second; }));
        }
        it = forgiven_.emplace(client, now).first;
    }
    // Counting from `now` when the old time has passed keeps a quiet spell from saving up extra
    // attempts.
    it->second = std::max(it->second, now) + kLoginFailureEvery;
}

} // namespace serve
