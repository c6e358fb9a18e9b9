// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "HttpClient.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <vector>

namespace serve::test {

HttpReply httpRequest(int port, const std::string& method, const std::string& path,
                      const std::string& headers, const std::string& body) {
    HttpReply reply;
    const auto opened = std::chrono::steady_clock::now();
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close(fd);
        return reply;
    }
    const std::string request = method + " " + path +
                                " HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n" + headers +
                                "\r\n" + body;
    if (write(fd, request.data(), request.size()) != static_cast<ssize_t>(request.size())) {
        close(fd);
        return reply;
    }
    // Large reads, as a scraper's: a 1 MiB page read 4 KiB at a time took some 270 turns
    // between the server and this reader, each one a wake-up on a busy host.
    thread_local std::vector<char> buffer(64 * 1024);
    thread_local std::string all;
    all.clear();
    for (ssize_t got; (got = read(fd, buffer.data(), buffer.size())) > 0;) {
        all.append(buffer.data(), static_cast<std::size_t>(got));
    }
    reply.took = std::chrono::steady_clock::now() - opened;
    close(fd);
    const auto split = all.find("\r\n\r\n");
    if (all.rfind("HTTP/1.1 ", 0) != 0 || split == std::string::npos) {
        return reply;
    }
    reply.status = std::stoi(all.substr(9, 3));
    reply.head = all.substr(0, split);
    reply.body = all.substr(split + 4);
    return reply;
}

} // namespace serve::test
