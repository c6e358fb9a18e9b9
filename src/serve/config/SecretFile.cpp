// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "serve/config/SecretFile.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace serve {

namespace {

// Longer than any password a broker takes; a bigger file is not a password file.
constexpr std::size_t kLongestSecret = 4096;

// Masks off the file type, so a regular file's st_mode of 0100640 prints as "0640". Four digits
// and the NUL fit the 8 bytes.
std::string octal(mode_t mode) {
    char text[8];
    std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
    return text;
}

// Owns one descriptor and closes it on whichever return readSecret takes. A copy would close the
// same number twice, so there is none; a failed open's -1 may be held and is left alone.
class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) {
            close(fd_);
        }
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

} // namespace

// With `credentials` "/run/creds", "mqtt" gives "/run/creds/mqtt", while "/etc/mqtt.pw" stays as
// it is. An empty path gives the folder itself, which readSecret refuses as no regular file.
std::string secretLocation(const std::string& path, const char* credentials) {
    if (!path.empty() && path.front() == '/') {
        return path;
    }
    if (credentials == nullptr || credentials[0] == '\0') {
        return {};
    }
    return std::string(credentials) + "/" + path;
}

SecretResult readSecret(const std::string& path) {
    const std::string file = secretLocation(path, std::getenv("CREDENTIALS_DIRECTORY"));
    if (file.empty()) {
        return SecretProblem{SecretProblem::Kind::NoCredentials,
                             "password_file " + path +
                                 ": a credential's name, but $CREDENTIALS_DIRECTORY is "
                                 "not set (LoadCredential=" +
                                 path + ":FILE in the unit, or an absolute path)"};
    }
    // The type is only known once the file is open, so O_NONBLOCK is needed here: a FIFO without a
    // writer would otherwise block the open. O_NOCTTY keeps a terminal from becoming the
    // controlling one, O_CLOEXEC keeps the descriptor from programs executed later.
    const Descriptor fd(open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (fd.get() < 0) {
        return SecretProblem{SecretProblem::Kind::Unreadable,
                             "password file " + file + " cannot be read: " + std::strerror(errno)};
    }
    // The mode of the file opened, not of a name that may change meanwhile.
    struct stat status {};
    if (fstat(fd.get(), &status) != 0 || !S_ISREG(status.st_mode)) {
        return SecretProblem{SecretProblem::Kind::Unreadable,
                             "password file " + file + " cannot be read: not a file"};
    }
    // 0640 and 0604 are refused, 0600 and 0400 pass. Tested before the first read, so an exposed
    // file's content is never taken in.
    if ((status.st_mode & (S_IRGRP | S_IROTH)) != 0) {
        return SecretProblem{SecretProblem::Kind::Exposed,
                             "password file " + file + " has mode " + octal(status.st_mode) +
                                 ": other users may read it; chmod 600 it (or 400), or "
                                 "hand it in with LoadCredential="};
    }
    std::string content(kLongestSecret, '\0');
    std::size_t length = 0;
    // One read may give fewer bytes than asked for, so it goes on until the end of the file or a
    // full buffer; a signal's interruption is no failure.
    while (length < content.size()) {
        const ssize_t got = read(fd.get(), content.data() + length, content.size() - length);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            return SecretProblem{SecretProblem::Kind::Unreadable,
                                 "password file " + file +
                                     " cannot be read: " + std::strerror(errno)};
        }
        if (got == 0) {
            break;
        }
        length += static_cast<std::size_t>(got);
    }
    // Without this the unfilled NULs would count as part of a first line that has no line end, and
    // secretOf would refuse it.
    content.resize(length);
    return secretOf(content, file);
}

} // namespace serve
