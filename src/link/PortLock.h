// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <optional>
#include <string>

namespace links {

// The lock file that Qt's serial port takes for a device (the console holds one
// while its port is open), taken in the same form here so that the two keep out
// of each other's way: LCK.. and the device path without "/dev/", slashes turned
// into underscores, in the first usable lock folder; the holder's process id,
// program and host name in it, and an flock on it while held.
//
// The lock is named by the device's own path, links resolved (the console resolves
// them too), so that a port named through /dev/serial/by-id and by its kernel name
// takes one lock. A device named through a link is locked under that name as well,
// for programs that lock the name they were given.
//
// A network port (tcp://, rtu+tcp://) is locked the same way under its name as its
// parser gives it back, host in lower case ("LCK..rtu+tcp:__10.0.0.7:4001"): a
// gateway forwards every client's requests to one line, where two masters would
// take each other's replies.
class PortLock {
public:
    // Throws LinkError (PortBusy), naming the device as given and the holder's
    // program and pid, when a live process holds it. A lock that cannot be made (a folder we may
    // not write) does not keep anyone off the line.
    // `wayIn` (tmctl-serve's share, "tcp://127.0.0.1:1502") is written into the
    // lock as its fourth line, "share tcp://127.0.0.1:1502", after Qt's three, so
    // that another tmctl goes through the holder rather than being turned away.
    explicit PortLock(const std::string& device, const std::string& wayIn = {});

private:
    class File {
    public:
        File(std::string path, const std::string& device, const std::string& wayIn);
        ~File();
        File(const File&) = delete;
        File& operator=(const File&) = delete;
        const std::string& path() const { return path_; }

    private:
        std::string path_;
        int fd_ = -1;
    };

    File real_;
    std::optional<File> given_;
};

// The lock file of a device, named by its path with links resolved.
std::string portLockPath(const std::string& device);

// The live process that holds a device's lock, and the way in it tells; nothing
// when none holds it.
struct PortHolder {
    long pid = 0;
    std::string program;
    std::string wayIn; // empty: none
};
std::optional<PortHolder> portHolder(const std::string& device);

} // namespace links
