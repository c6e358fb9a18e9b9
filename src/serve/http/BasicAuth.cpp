// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "serve/http/BasicAuth.h"

#include <crypt.h>

#include <cstring>
#include <memory>

namespace serve {

namespace {

// A hash that no password gives, for unknown users: the same work, never a match.
constexpr const char* kNoUser = "$2b$10$LDCbJnEHE3Bmsh.mCKdb4.TqnBUy.cbrKRDztjrM7inkotVu6gkva";

bool sameBytes(const char* a, const std::string& b) {
    const std::size_t length = std::strlen(a);
    unsigned char differs = length == b.size() ? 0 : 1;
    for (std::size_t i = 0; i < b.size(); ++i) {
        differs |= static_cast<unsigned char>(a[i < length ? i : 0] ^ b[i]);
    }
    return differs == 0;
}

} // namespace

bool passwordMatches(const std::map<std::string, std::string>& users, const std::string& user,
                     const std::string& password) {
    const auto it = users.find(user);
    const std::string hash = it == users.end() ? std::string(kNoUser) : it->second;
    // crypt_data is some 32 kB: not on a server thread's stack.
    const auto data = std::make_unique<crypt_data>();
    const char* got = crypt_rn(password.c_str(), hash.c_str(), data.get(), sizeof *data);
    return got != nullptr && sameBytes(got, hash) && it != users.end();
}

} // namespace serve
