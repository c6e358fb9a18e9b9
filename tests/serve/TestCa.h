// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <string>

namespace serve::test {

// A certificate authority of the test's own, made with openssl in `dir`: its
// certificate, and a server's certificate and key that it signed for `host`:
// an elliptic-curve key, or an RSA one where a test needs RSA's key exchange.
struct TestCa {
    std::string caFile;
    std::string serverCert;
    std::string serverKey;
};

// Empty files on failure, with openssl's words on standard error.
TestCa makeTestCa(const std::string& dir, const std::string& name, const std::string& host,
                  bool rsa = false);

} // namespace serve::test
