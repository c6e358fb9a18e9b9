#pragma once

#include <string>

namespace serve::test {

struct HttpReply {
    int status = 0; // 0: no answer
    std::string head;
    std::string body;
};

// One request over a fresh connection to 127.0.0.1:port, read to its end;
// `headers` are more header lines, each ending in \r\n.
HttpReply httpRequest(int port, const std::string& method, const std::string& path,
                      const std::string& headers = {});

} // namespace serve::test
