// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "serve/config/SecretFile.h"

namespace serve {

// The service, whose MQTT password this is, runs on Linux alone; tmctl on Windows
// reads a configuration for its lines and never needs the secret.
std::string secretLocation(const std::string& path, const char*) {
    return path;
}

SecretResult readSecret(const std::string& path) {
    return SecretProblem{SecretProblem::Kind::Unreadable,
                         "password file " + path + ": the service does not run on Windows"};
}

} // namespace serve
