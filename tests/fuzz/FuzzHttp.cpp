// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

// A request with basic auth as a hostile client writes it: a first byte for the
// client's address and how long since the last request, then the request's head
// ("METHOD PATH ..." and header lines). Whatever the bytes, the server's handler
// answers with a status it knows, never the page without the right password,
// never 405 for GET or HEAD, never anything but 405 for another method.
#include "serve/http/BasicAuth.h"
#include "serve/http/Http.h"

#include <crypt.h>

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

namespace {

// The one user, at bcrypt's lowest cost so that a check is a millisecond.
std::string userHash() {
    crypt_data data{};
    const char* hash = crypt_rn("s3cret", "$2b$04$LDCbJnEHE3Bmsh.mCKdb4.", &data, sizeof data);
    if (hash == nullptr || hash[0] == '*') {
        std::abort();
    }
    return hash;
}

bool sameText(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if ((a[i] | 0x20) != (b[i] | 0x20)) {
            return false;
        }
    }
    return true;
}

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
        text.remove_prefix(1);
    }
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) {
        text.remove_suffix(1);
    }
    return text;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static serve::Logins logins({{"prometheus", userHash()}});
    static auto now = std::chrono::steady_clock::time_point{} + std::chrono::hours(1);
    if (size == 0) {
        return 0;
    }
    const std::uint8_t first = data[0];
    const std::string client = "192.0.2." + std::to_string(first & 3);
    now += std::chrono::seconds(first >> 2);
    const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);

    const std::size_t lineEnd = std::min(text.find('\n'), text.size());
    const std::string_view line = text.substr(0, lineEnd);
    const std::size_t space = std::min(line.find(' '), line.size());
    const std::string_view method = line.substr(0, space);
    std::string_view path = space < line.size() ? line.substr(space + 1) : std::string_view();
    path = path.substr(0, std::min(path.find(' '), path.size()));
    std::optional<std::string_view> authorization;
    for (std::size_t at = lineEnd + 1; at < text.size();) {
        const std::size_t end = std::min(text.find('\n', at), text.size());
        const std::string_view header = text.substr(at, end - at);
        const std::size_t colon = header.find(':');
        if (colon != std::string_view::npos && !authorization &&
            sameText(header.substr(0, colon), "authorization")) {
            authorization = trimmed(header.substr(colon + 1));
        }
        at = end + 1;
    }

    int pages = 0;
    const serve::HttpHandler handler = [&](std::string_view, std::string_view) {
        ++pages;
        return serve::HttpResponse{200, "text/plain", "page\n"};
    };
    const serve::HttpResponse response =
        serve::respond({method, path, authorization, client}, logins, handler, now);

    const bool served = method == "GET" || method == "HEAD";
    std::optional<std::pair<std::string, std::string>> credentials;
    if (authorization) {
        credentials = serve::basicCredentials(*authorization);
    }
    const bool right =
        credentials && credentials->first == "prometheus" && credentials->second == "s3cret";
    switch (response.status) {
    case 200:
        if (!served || !right || pages != 1) {
            std::abort();
        }
        break;
    case 401:
        if (!served || right || pages != 0) {
            std::abort();
        }
        break;
    case 429:
        if (!served || !credentials || pages != 0) {
            std::abort();
        }
        break;
    case 405:
        if (served || pages != 0) {
            std::abort();
        }
        break;
    default:
        std::abort();
    }
    return 0;
}
