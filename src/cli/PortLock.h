#pragma once

#include <string>

namespace cli {

// The lock file that Qt's serial port takes for a device (the console holds one
// while its port is open), taken in the same form here so that the two keep out
// of each other's way: LCK.. and the device path without "/dev/", slashes turned
// into underscores, in the first usable lock folder; the holder's process id,
// program and host name in it, and an flock on it while held.
class PortLock {
public:
    // Throws Failure (Port) when a live process holds the device. A lock that
    // cannot be made (a folder we may not write) does not keep anyone off the line.
    explicit PortLock(const std::string& device);
    ~PortLock();
    PortLock(const PortLock&) = delete;
    PortLock& operator=(const PortLock&) = delete;

private:
    std::string path_;
    int fd_ = -1;
};

std::string portLockPath(const std::string& device);

} // namespace cli
