// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "support/ModuleSimTesting.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace modulesim::test {

namespace {

using Clock = std::chrono::steady_clock;

int millisecondsLeft(Clock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    return static_cast<int>(std::max<std::chrono::milliseconds::rep>(left.count(), 0));
}

} // namespace

Bytes withCrc(std::initializer_list<std::uint8_t> bytes) {
    Bytes frame(bytes);
    appendCrc(frame);
    return frame;
}

ModuleConfig moduleAt(std::uint8_t address, std::uint16_t id, int baudIndex) {
    ModuleConfig config;
    config.line.address = address;
    config.line.baudIndex = baudIndex;
    config.randomId = id;
    return config;
}

Bytes readId(std::uint8_t station) {
    return withCrc({station, 0x03, 0x00, 0x21, 0x00, 0x01});
}

Bytes idReply(std::uint8_t station, std::uint16_t id) {
    return withCrc({station, 0x03, 0x02, static_cast<std::uint8_t>(id >> 8),
                    static_cast<std::uint8_t>(id & 0xFF)});
}

SerialClient::SerialClient(const std::string& path) {
    fd_ = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    EXPECT_GE(fd_, 0) << "cannot open " << path;
}

SerialClient::~SerialClient() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

void SerialClient::configure(speed_t speed, bool twoStopBits, tcflag_t parity) {
    termios line{};
    ASSERT_EQ(::tcgetattr(fd_, &line), 0);
    ::cfmakeraw(&line);
    ::cfsetispeed(&line, speed);
    ::cfsetospeed(&line, speed);
    line.c_cflag |= CLOCAL | CREAD;
    if (twoStopBits) {
        line.c_cflag |= CSTOPB;
    } else {
        line.c_cflag &= ~static_cast<tcflag_t>(CSTOPB);
    }
    line.c_cflag &= ~static_cast<tcflag_t>(PARENB | PARODD);
    line.c_cflag |= parity;
    ASSERT_EQ(::tcsetattr(fd_, TCSANOW, &line), 0);
}

void SerialClient::send(const Bytes& bytes) {
    ASSERT_EQ(::write(fd_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
}

Bytes SerialClient::receive(std::size_t count) {
    Bytes received;
    const auto deadline = Clock::now() + kPatience;
    while (received.size() < count) {
        pollfd fd{fd_, POLLIN, 0};
        if (::poll(&fd, 1, millisecondsLeft(deadline)) <= 0) {
            break;
        }
        std::array<std::uint8_t, 256> buffer{};
        const auto n = ::read(fd_, buffer.data(), std::min(buffer.size(), count - received.size()));
        if (n > 0) {
            received.insert(received.end(), buffer.begin(), buffer.begin() + n);
        }
    }
    return received;
}

Bytes SerialClient::pending() {
    Bytes received;
    std::array<std::uint8_t, 256> buffer{};
    for (;;) {
        const auto n = ::read(fd_, buffer.data(), buffer.size());
        if (n <= 0) {
            return received;
        }
        received.insert(received.end(), buffer.begin(), buffer.begin() + n);
    }
}

Bytes SerialClient::exchange(const Bytes& request, std::size_t replyLength) {
    send(request);
    return receive(replyLength);
}

std::uint16_t freeLoopbackPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    const bool bound =
        ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0;
    ::close(fd);
    EXPECT_TRUE(bound) << "no free loopback port";
    return bound ? ntohs(address.sin_port) : 0;
}

TcpClient::TcpClient(std::uint16_t port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd_ < 0 ||
        ::connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        ADD_FAILURE() << "cannot connect to 127.0.0.1:" << port;
        close();
    }
}

TcpClient::~TcpClient() {
    close();
}

void TcpClient::close() {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

void TcpClient::send(const Bytes& bytes) {
    ASSERT_EQ(::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(bytes.size()));
}

Bytes TcpClient::receive(std::size_t count, std::chrono::milliseconds patience) {
    Bytes received;
    const auto deadline = Clock::now() + patience;
    while (received.size() < count) {
        pollfd fd{fd_, POLLIN, 0};
        if (::poll(&fd, 1, millisecondsLeft(deadline)) <= 0) {
            break;
        }
        std::array<std::uint8_t, 256> buffer{};
        const auto n =
            ::recv(fd_, buffer.data(), std::min(buffer.size(), count - received.size()), 0);
        if (n <= 0) {
            break;
        }
        received.insert(received.end(), buffer.begin(), buffer.begin() + n);
    }
    return received;
}

bool TcpClient::closedByServer() {
    const auto deadline = Clock::now() + kPatience;
    for (;;) {
        pollfd fd{fd_, POLLIN, 0};
        if (::poll(&fd, 1, millisecondsLeft(deadline)) <= 0) {
            return false;
        }
        std::array<std::uint8_t, 256> buffer{};
        const auto n = ::recv(fd_, buffer.data(), buffer.size(), 0);
        if (n <= 0) {
            return true;
        }
    }
}

Subprocess::Subprocess(const std::vector<std::string>& argv) {
    int out[2];
    int err[2];
    if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) {
        ADD_FAILURE() << "pipe2 failed";
        return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
    std::vector<char*> args;
    for (const auto& arg : argv) {
        args.push_back(const_cast<char*>(arg.c_str()));
    }
    args.push_back(nullptr);
    const int result = ::posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    ::close(err[1]);
    stdout_ = out[0];
    stderr_ = err[0];
    if (result != 0) {
        ADD_FAILURE() << "cannot start " << argv[0];
        pid_ = -1;
    }
}

Subprocess::~Subprocess() {
    if (pid_ > 0 && !status_) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    for (int fd : {stdout_, stderr_}) {
        if (fd >= 0) {
            ::close(fd);
        }
    }
}

void Subprocess::drain(int fd, std::string& into, std::chrono::milliseconds timeout) {
    pollfd pfd{fd, POLLIN, 0};
    if (fd < 0 || ::poll(&pfd, 1, static_cast<int>(timeout.count())) <= 0) {
        return;
    }
    std::array<char, 4096> buffer{};
    const auto n = ::read(fd, buffer.data(), buffer.size());
    if (n > 0) {
        into.append(buffer.data(), static_cast<std::size_t>(n));
    } else if (fd == stdout_) {
        ::close(stdout_);
        stdout_ = -1;
    } else {
        ::close(stderr_);
        stderr_ = -1;
    }
}

std::optional<std::string> Subprocess::readLine() {
    const auto deadline = Clock::now() + kPatience;
    for (;;) {
        if (const auto newline = stdoutText_.find('\n'); newline != std::string::npos) {
            std::string line = stdoutText_.substr(0, newline);
            stdoutText_.erase(0, newline + 1);
            return line;
        }
        if (stdout_ < 0 || Clock::now() >= deadline) {
            return std::nullopt;
        }
        drain(stderr_, stderrText_, std::chrono::milliseconds(0));
        drain(stdout_, stdoutText_,
              std::chrono::milliseconds(std::min(millisecondsLeft(deadline), 50)));
    }
}

void Subprocess::signal(int number) {
    if (pid_ > 0) {
        ::kill(pid_, number);
    }
}

int Subprocess::wait() {
    if (pid_ <= 0) {
        return -1;
    }
    const auto deadline = Clock::now() + kPatience;
    while ((stdout_ >= 0 || stderr_ >= 0) && Clock::now() < deadline) {
        drain(stdout_, stdoutText_, std::chrono::milliseconds(10));
        drain(stderr_, stderrText_, std::chrono::milliseconds(10));
    }
    int status = 0;
    if (stdout_ >= 0 || stderr_ >= 0) {
        ::kill(pid_, SIGKILL);
    }
    ::waitpid(pid_, &status, 0);
    status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return *status_;
}

std::string Subprocess::remainingOutput() {
    std::string rest;
    rest.swap(stdoutText_);
    return rest;
}

std::optional<std::string> findOnPath(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::string dirs = path != nullptr ? path : "/usr/bin:/bin";
    std::size_t from = 0;
    for (;;) {
        const auto colon = dirs.find(':', from);
        const std::string dir = dirs.substr(from, colon - from);
        const std::string candidate = (dir.empty() ? "." : dir) + "/" + name;
        if (::access(candidate.c_str(), X_OK) == 0) {
            return candidate;
        }
        if (colon == std::string::npos) {
            return std::nullopt;
        }
        from = colon + 1;
    }
}

} // namespace modulesim::test
