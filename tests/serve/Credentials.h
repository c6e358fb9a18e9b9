// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <string>

namespace serve::test {

// A bcrypt hash as htpasswd -B makes it, at `cost` (4, the lowest, keeps tests
// quick; 10 is htpasswd's and a check's real cost).
std::string bcrypt(const std::string& password, int cost);

std::string base64(const std::string& bytes);

// The header line "Authorization: Basic " and user:password in Base64.
std::string basic(const std::string& credentials);

} // namespace serve::test
