// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

struct sockaddr;

namespace serve {

// The user and password of an Authorization header's value: "Basic", then
// user:password in Base64. Nothing for any other scheme or a bad encoding.
std::optional<std::pair<std::string, std::string>> basicCredentials(std::string_view header);

// Who a client is for the login's budget: an IPv4 address as it is (also when
// mapped into IPv6), an IPv6 address by its /64, the least a host is given, so
// that one host cannot take a fresh budget from each of its addresses.
std::string clientKey(const sockaddr* address);

// Wrong passwords one client address may try at once, and how often one more is
// allowed after that. A bcrypt at cost 10 takes some 60 ms of the one HTTP
// thread (cost 12: 230 ms); 16 addresses spending their three at once hold a
// scrape for 16 * 3 * 60 ms = 2.9 s, well within Prometheus's 10 s, and then
// cost 16 * 60 ms every 20 s. A person who mistypes three times waits 20 s.
inline constexpr unsigned kLoginFailuresAtOnce = 3;
inline constexpr std::chrono::seconds kLoginFailureEvery{20};
// Addresses whose failures are remembered; past them those forgiven soonest are
// forgotten first, so that the memory stays bounded whatever the clients.
inline constexpr std::size_t kLoginAddressesKept = 4096;

// The users and their bcrypt hashes (libxcrypt's crypt, as Prometheus's
// exporters check theirs), with a budget of wrong passwords per client address.
// Rate-limited rather than moved off the HTTP thread: bcrypt is slow on
// purpose, and more threads would only move the queue of a flood of wrong
// passwords (two cores check some 30 a second at cost 10), where a budget
// bounds the work one address can ask for and a request past it costs nothing.
// An unknown user is checked against a hash of the highest cost among the
// users', and the hashes are compared in constant time, so that neither users
// nor hashes can be learnt by timing.
class Logins {
public:
    enum class Verdict { Allowed, Refused, Throttled };
    using Time = std::chrono::steady_clock::time_point;

    explicit Logins(std::map<std::string, std::string> users);

    bool needed() const { return !users_.empty(); }
    // `authorization` is the header's value, when there is one; `client` a clientKey.
    Verdict check(std::optional<std::string_view> authorization, const std::string& client,
                  Time now);
    // One bcrypt, whoever the user: whether `password` is `user`'s.
    bool matches(const std::string& user, const std::string& password) const;

private:
    bool throttled(const std::string& client, Time now);
    void failed(const std::string& client, Time now);

    std::map<std::string, std::string> users_;
    std::string unknownUser_;
    // Per address, when all of its failures are forgiven: each failure moves it
    // on by kLoginFailureEvery, and an address may try while it is less than
    // kLoginFailuresAtOnce of them ahead.
    std::map<std::string, Time> forgiven_;
};

} // namespace serve
