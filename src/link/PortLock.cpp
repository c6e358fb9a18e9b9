// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "link/PortLock.h"

#include "link/DeviceNames.h"
#include "link/Fault.h"
#include "modbus/NetworkPort.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <string>
#include <string_view>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace links {

namespace {

bool exists(const std::string& path) {
    return access(path.c_str(), F_OK) == 0;
}

// Who holds a lock file: its first line is the holder's process id, its second the
// holder's program (Qt's lock files and ours alike).
struct Holder {
    bool live = false;
    long pid = 0;
    std::string program;
    std::string wayIn;
};

constexpr std::string_view kWayIn = "share ";

Holder holderOf(const std::string& path) {
    Holder holder;
    // A lock folder may be /tmp, where anyone may leave a FIFO (which a plain open
    // would wait on for good) or a link to a file whose lines the busy message would
    // show: neither is a lock, and both are taken over like a stale one.
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW);
    if (fd < 0) {
        return holder;
    }
    struct stat status {};
    if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        close(fd);
        return holder;
    }
    std::array<char, 256> buffer{};
    const ssize_t got = read(fd, buffer.data(), buffer.size() - 1);
    // Qt's holder keeps an flock on the file; one that we can take is stale.
    const bool locked = flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    close(fd);
    holder.live = locked;
    if (got <= 0) {
        return holder;
    }
    const std::string text(buffer.data(), static_cast<std::size_t>(got));
    holder.pid = std::strtol(text.c_str(), nullptr, 10);
    std::vector<std::string> lines;
    for (std::size_t at = 0; at < text.size();) {
        const auto end = std::min(text.find('\n', at), text.size());
        lines.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    if (lines.size() > 1) {
        holder.program = lines[1];
    }
    if (lines.size() > 3 && lines[3].rfind(kWayIn, 0) == 0) {
        holder.wayIn = lines[3].substr(kWayIn.size());
    }
    if (holder.pid > 0) {
        holder.live = kill(static_cast<pid_t>(holder.pid), 0) == 0 || errno == EPERM;
    }
    return holder;
}

std::string busyMessage(const std::string& device, const Holder& holder) {
    if (holder.pid <= 0) {
        return "port " + device + " is busy (another program holds it)";
    }
    return "port " + device + " is busy (" +
           (holder.program.empty() ? std::string("another program") : holder.program) + ", pid " +
           std::to_string(holder.pid) + ")";
}

// The name a lock is kept under: a device as written, a network port in the one
// form its parser gives back, its host in lower case ("tcp://GW:502" and
// "tcp://gw" are one port).
std::string lockKey(const std::string& port) {
    const auto parsed = ParseNetworkPort(port);
    const auto* network = std::get_if<NetworkPort>(&parsed);
    if (network == nullptr) {
        return port;
    }
    NetworkPort key = *network;
    std::transform(key.host.begin(), key.host.end(), key.host.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return NetworkPortName(key);
}

// The lock file for a device path exactly as written.
std::string lockPathOf(const std::string& device) {
    std::string name = device.rfind("/dev/", 0) == 0 ? device.substr(5) : device;
    for (char& c : name) {
        if (c == '/') {
            c = '_';
        }
    }
    static const std::array<const char*, 3> kFolders{"/var/lock", "/run/lock", "/tmp"};
    for (const char* folder : kFolders) {
        const std::string path = std::string(folder) + "/LCK.." + name;
        if (access(folder, R_OK) == 0 && (exists(path) || access(folder, W_OK) == 0)) {
            return path;
        }
    }
    return "/tmp/LCK.." + name;
}

} // namespace

std::string portLockPath(const std::string& device) {
    return lockPathOf(lockKey(realDevice(device)));
}

std::optional<PortHolder> portHolder(const std::string& device) {
    const Holder holder = holderOf(portLockPath(device));
    if (!holder.live) {
        return std::nullopt;
    }
    return PortHolder{holder.pid, holder.program, holder.wayIn};
}

PortLock::PortLock(const std::string& device, const std::string& wayIn)
    : real_(portLockPath(device), device, wayIn) {
    const std::string given = lockPathOf(lockKey(device));
    if (given != real_.path()) {
        given_.emplace(given, device, wayIn);
    }
}

PortLock::File::File(std::string path, const std::string& device, const std::string& wayIn)
    : path_(std::move(path)) {
    for (int attempt = 0; attempt < 2; ++attempt) {
        fd_ = open(path_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd_ >= 0) {
            break;
        }
        if (errno != EEXIST) {
            return;
        }
        if (const Holder holder = holderOf(path_); holder.live) {
            throw LinkError(Fault::PortBusy, busyMessage(device, holder));
        }
        unlink(path_.c_str());
    }
    if (fd_ < 0) {
        return;
    }
    flock(fd_, LOCK_EX | LOCK_NB);
    std::array<char, 256> host{};
    gethostname(host.data(), host.size() - 1);
    const std::string content =
        std::to_string(getpid()) + "\n" + program_invocation_short_name + "\n" + host.data() +
        "\n" + (wayIn.empty() ? std::string() : std::string(kWayIn) + wayIn + "\n");
    if (write(fd_, content.data(), content.size()) < 0) {
        // An empty lock still keeps others out while we hold its flock.
        return;
    }
}

PortLock::File::~File() {
    if (fd_ >= 0) {
        unlink(path_.c_str());
        close(fd_);
    }
}

} // namespace links
