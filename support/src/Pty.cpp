// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "support/Pty.h"

#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

namespace {

bool AddDescriptorFlag(int fd, int getCommand, int setCommand, int flag) {
    const int flags = ::fcntl(fd, getCommand);
    return flags >= 0 && ::fcntl(fd, setCommand, flags | flag) == 0;
}

} // namespace

Pty::Pty() {
    int master = -1;
    int slave = -1;
    if (::openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) {
        return;
    }
    master_ = master;
    slaveKeepAlive_ = slave;
    char path[PATH_MAX];
    termios raw{};
    // Neither end goes to the programs a test starts; the master never blocks.
    const bool ready = AddDescriptorFlag(master_, F_GETFD, F_SETFD, FD_CLOEXEC) &&
                       AddDescriptorFlag(slave, F_GETFD, F_SETFD, FD_CLOEXEC) &&
                       AddDescriptorFlag(master_, F_GETFL, F_SETFL, O_NONBLOCK) &&
                       ::ttyname_r(slave, path, sizeof path) == 0 && ::tcgetattr(slave, &raw) == 0;
    if (!ready) {
        ::close(slave);
        slaveKeepAlive_ = -1;
        return;
    }
    slavePath_ = path;
    ::cfmakeraw(&raw);
    ::tcsetattr(slave, TCSANOW, &raw);
}

Pty::~Pty() {
    if (!link_.empty()) {
        ::unlink(link_.c_str());
    }
    for (int fd : {slaveKeepAlive_, master_}) {
        if (fd >= 0) {
            ::close(fd);
        }
    }
}

bool Pty::link(const std::string& path) {
    if (!ok() || !link_.empty()) {
        return false;
    }
    ::unlink(path.c_str());
    if (::symlink(slavePath_.c_str(), path.c_str()) != 0) {
        return false;
    }
    link_ = path;
    return true;
}

std::size_t Pty::writeSome(const std::uint8_t* bytes, std::size_t count) {
    const ssize_t n = ::write(master_, bytes, count);
    return n > 0 ? static_cast<std::size_t>(n) : 0U;
}

void Pty::write(const ByteArray& bytes) {
    constexpr int kFullLineWaitMs = 1000;
    std::size_t done = 0;
    while (done < bytes.size()) {
        const std::size_t n = writeSome(bytes.data() + done, bytes.size() - done);
        done += n;
        pollfd p{master_, POLLOUT, 0};
        if (n == 0 && ::poll(&p, 1, kFullLineWaitMs) <= 0) {
            return;
        }
    }
}

ByteArray Pty::read(std::size_t count, std::chrono::milliseconds wait) {
    ByteArray out;
    const auto deadline = std::chrono::steady_clock::now() + wait;
    while (out.size() < count) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            break;
        }
        pollfd p{master_, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) {
            break;
        }
        std::uint8_t buffer[256];
        const ssize_t n = ::read(master_, buffer, sizeof buffer);
        if (n > 0) {
            out.insert(out.end(), buffer, buffer + n);
        } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
            break;
        }
    }
    return out;
}

bool Pty::lineSettings(termios& out) const {
    return ::tcgetattr(master_, &out) == 0;
}
