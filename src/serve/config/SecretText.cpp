// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "serve/config/SecretFile.h"

#include <cstring>

namespace serve {

namespace {

constexpr const char* kUtf8Bom = "\xEF\xBB\xBF";

} // namespace

SecretResult secretOf(const std::string& content, const std::string& file) {
    const auto refused = [&](const std::string& why) {
        return SecretProblem{SecretProblem::Kind::Malformed,
                             "password file " + file + " " + why +
                                 "; write the password alone on the first line"};
    };
    std::string secret = content.substr(0, content.find('\n'));
    // An editor's byte-order mark is no part of a password anyone typed.
    if (secret.rfind(kUtf8Bom, 0) == 0) {
        secret.erase(0, std::strlen(kUtf8Bom));
    }
    // A line ended the Windows way, as an editor saves it.
    if (!secret.empty() && secret.back() == '\r') {
        secret.pop_back();
    }
    if (secret.find('\0') != std::string::npos) {
        return refused("holds a NUL byte, which the broker would cut the password at");
    }
    if (secret.find('\r') != std::string::npos) {
        return refused("holds a carriage return inside its first line");
    }
    // Kept, a space or tab an editor left would be sent as part of the password;
    // dropped, it might have been meant. Neither is safe to guess.
    if (!secret.empty() && (secret.back() == ' ' || secret.back() == '\t' ||
                            secret.front() == ' ' || secret.front() == '\t')) {
        return refused("begins or ends its first line with a space or tab");
    }
    if (secret.empty()) {
        return refused("has an empty first line");
    }
    return secret;
}

} // namespace serve
