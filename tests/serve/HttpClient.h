// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <chrono>
#include <string>

namespace serve::test {

struct HttpReply {
    int status = 0; // 0: no answer
    std::string head;
    std::string body;
    // From the connection's opening to the answer's last byte, before the answer is
    // taken apart: what a scraper waits.
    std::chrono::duration<double, std::milli> took{0};
};

// One request over a fresh connection to 127.0.0.1:port, read to its end;
// `headers` are more header lines, each ending in \r\n, `body` what follows them. The answer is
// read into memory kept by the calling thread, as a scraper's: reading a 1.1 MiB page into fresh
// memory costs some 270 page faults, 2-3 ms on a virtual machine.
HttpReply httpRequest(int port, const std::string& method, const std::string& path,
                      const std::string& headers = {}, const std::string& body = {});

} // namespace serve::test
