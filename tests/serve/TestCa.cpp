// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "TestCa.h"

#include "Child.h"

#include "support/Process.h"

#include <iostream>

namespace serve::test {

namespace {

bool openssl(const std::vector<std::string>& args) {
    std::vector<std::string> argv{"openssl"};
    argv.insert(argv.end(), args.begin(), args.end());
    const ProcessRun run = RunProcess(argv, std::chrono::seconds(30));
    if (run.status != 0) {
        std::cerr << "openssl " << args.front() << ": " << run.errors;
    }
    return run.status == 0;
}

} // namespace

TestCa makeTestCa(const std::string& dir, const std::string& name, const std::string& host,
                  bool rsa) {
    const std::string base = dir + "/" + name;
    TestCa ca{base + "-ca.pem", base + "-server.pem", base + "-server.key"};
    // Elliptic-curve keys: made in milliseconds.
    const std::vector<std::string> key{"-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                                       "-nodes"};
    std::vector<std::string> caArgs{"req", "-x509"};
    caArgs.insert(caArgs.end(), key.begin(), key.end());
    caArgs.insert(caArgs.end(), {"-keyout", base + "-ca.key", "-out", ca.caFile, "-days", "2",
                                 "-subj", "/CN=" + name + " test CA"});
    const std::vector<std::string> rsaKey{"-newkey", "rsa:2048", "-nodes"};
    std::vector<std::string> requestArgs{"req"};
    requestArgs.insert(requestArgs.end(), rsa ? rsaKey.begin() : key.begin(),
                       rsa ? rsaKey.end() : key.end());
    requestArgs.insert(requestArgs.end(), {"-keyout", ca.serverKey, "-out", base + "-server.csr",
                                           "-subj", "/CN=" + host});
    writeFile(base + "-ext", "subjectAltName=DNS:" + host + "\n");
    if (!openssl(caArgs) || !openssl(requestArgs) ||
        !openssl({"x509", "-req", "-in", base + "-server.csr", "-CA", ca.caFile, "-CAkey",
                  base + "-ca.key", "-CAcreateserial", "-out", ca.serverCert, "-days", "2",
                  "-extfile", base + "-ext"})) {
        return {};
    }
    return ca;
}

} // namespace serve::test
