// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <map>
#include <string>

namespace serve {

// Whether `password` is `user`'s, by the user's bcrypt hash (libxcrypt's crypt,
// as Prometheus's exporters check theirs). An unknown user costs the same time
// as a known one, and the hashes are compared in constant time, so that neither
// users nor hashes can be learnt by timing.
bool passwordMatches(const std::map<std::string, std::string>& users, const std::string& user,
                     const std::string& password);

} // namespace serve
