#include "cli/PortLock.h"

#include "cli/DeviceNames.h"
#include "cli/Exit.h"

#include <array>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <unistd.h>
#include <utility>

namespace cli {

namespace {

bool exists(const std::string& path) {
    return access(path.c_str(), F_OK) == 0;
}

// The first line of a lock file is its holder's process id.
bool heldByLiveProcess(const std::string& path) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    std::array<char, 64> buffer{};
    const ssize_t got = read(fd, buffer.data(), buffer.size() - 1);
    // Qt's holder keeps an flock on the file; one that we can take is stale.
    const bool locked = flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    close(fd);
    if (got <= 0) {
        return locked;
    }
    const long pid = std::strtol(buffer.data(), nullptr, 10);
    if (pid <= 0) {
        return locked;
    }
    return kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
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
    return lockPathOf(realDevice(device));
}

PortLock::PortLock(const std::string& device) : real_(portLockPath(device), device) {
    const std::string given = lockPathOf(device);
    if (given != real_.path()) {
        given_.emplace(given, device);
    }
}

PortLock::File::File(std::string path, const std::string& device) : path_(std::move(path)) {
    for (int attempt = 0; attempt < 2; ++attempt) {
        fd_ = open(path_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd_ >= 0) {
            break;
        }
        if (errno != EEXIST) {
            return;
        }
        if (heldByLiveProcess(path_)) {
            throw Failure(Exit::Port, "port " + device + " is busy (another program holds it)");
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
        std::to_string(getpid()) + "\ntmctl\n" + std::string(host.data()) + "\n";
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

} // namespace cli
