// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "device/Files.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace device {

namespace {

// Reads, replaces and appends to files through POSIX calls, with system failures returned as text
// rather than thrown. Both readers share readRegular, which opens first and then judges the opened
// descriptor, and both writers share writeAll. Descriptor closes what it holds on each way out of
// a function, unless release hands it over: ReplaceFileContent does so to check close itself,
// AppendFile::open to keep the file open for later writes. An AppendFile must be opened before
// write, and its destructor closes it.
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
    int release() {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }

private:
    int fd_;
};

std::string kindOf(mode_t mode) {
    if (S_ISDIR(mode)) {
        return "a folder";
    }
    if (S_ISFIFO(mode)) {
        return "a FIFO";
    }
    if (S_ISCHR(mode) || S_ISBLK(mode)) {
        return "a device";
    }
    if (S_ISSOCK(mode)) {
        return "a socket";
    }
    return "not a regular file";
}

// Picks the largest unit that divides evenly: 1048576 is "1 MiB", 65536 is "64 KiB", 1500 stays
// "1500 bytes".
std::string sizeText(std::size_t bytes) {
    return bytes % (1024 * 1024) == 0 ? std::to_string(bytes / (1024 * 1024)) + " MiB"
           : bytes % 1024 == 0        ? std::to_string(bytes / 1024) + " KiB"
                                      : std::to_string(bytes) + " bytes";
}

FileText fault(FileFault kind, const std::string& path, const std::string& why) {
    return FileText{kind, {}, path + ": " + why};
}

// Up to `bytes` (plus one, to tell a longer file) from a regular file.
FileText readRegular(const std::string& path, std::size_t bytes, bool whole) {
    // O_NONBLOCK: a FIFO opens at once instead of waiting for a writer, and is then
    // refused by its type.
    const Descriptor fd(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (fd.get() < 0) {
        const int error = errno;
        return fault(error == ENOENT ? FileFault::Missing : FileFault::Unreadable, path,
                     std::string("cannot be read: ") + std::strerror(error));
    }
    struct stat status {};
    if (fstat(fd.get(), &status) != 0) {
        return fault(FileFault::Unreadable, path,
                     std::string("cannot be read: ") + std::strerror(errno));
    }
    if (!S_ISREG(status.st_mode)) {
        return fault(FileFault::NotRegular, path,
                     "is " + kindOf(status.st_mode) + ", not a regular file; refused");
    }
    // Refuses by the reported size before a buffer of the limit is allocated. A read of the start
    // skips this, since a long record is fine there.
    if (whole && static_cast<unsigned long long>(status.st_size) > bytes) {
        return fault(FileFault::TooLarge, path,
                     "is larger than " + sizeText(bytes) +
                         ", more than such a file holds; refused");
    }
    // A file may grow between fstat and read: the limit holds on what is read.
    const std::size_t want = whole ? bytes + 1 : bytes;
    std::string text(want, '\0');
    std::size_t length = 0;
    while (length < want) {
        const ssize_t got = read(fd.get(), text.data() + length, want - length);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            return fault(FileFault::Unreadable, path,
                         std::string("cannot be read: ") + std::strerror(errno));
        }
        // End of file. A short read alone is not, so the loop goes on until read gives 0 or the
        // buffer is full.
        if (got == 0) {
            break;
        }
        length += static_cast<std::size_t>(got);
    }
    // One byte over the limit is enough to prove a longer file: with a limit of 65536, want is
    // 65537, and a length of 65537 is refused.
    if (whole && length > bytes) {
        return fault(FileFault::TooLarge, path,
                     "is larger than " + sizeText(bytes) +
                         ", more than such a file holds; refused");
    }
    text.resize(length);
    return FileText{FileFault::None, std::move(text), {}};
}

// Returns "" or the system's reason. write may take only part of the text, so each pass goes on
// from what is done; after an error, the part already written stays.
std::string writeAll(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t put = ::write(fd, text.data() + done, text.size() - done);
        if (put < 0 && errno == EINTR) {
            continue;
        }
        if (put < 0) {
            return std::strerror(errno);
        }
        done += static_cast<std::size_t>(put);
    }
    return {};
}

} // namespace

FileText ReadWholeFile(const std::string& path, std::size_t limitBytes) {
    return readRegular(path, limitBytes, true);
}

FileText ReadFileStart(const std::string& path, std::size_t bytes) {
    return readRegular(path, bytes, false);
}

std::string FolderOf(const std::string& path) {
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos) {
        return ".";
    }
    // "/a" lies in "/", where cutting at the slash would give an empty name; "a/b" lies in "a".
    return slash == 0 ? "/" : path.substr(0, slash);
}

bool FolderShared(const std::string& folder) {
    struct stat status {};
    if (stat(folder.c_str(), &status) != 0) {
        return false;
    }
    // A folder of mode 1777, as /tmp usually is, counts as shared even when root owns it; one of
    // mode 0755 owned by this user or root does not.
    const bool othersWrite = (status.st_mode & (S_IWGRP | S_IWOTH)) != 0;
    const bool othersOwn = status.st_uid != geteuid() && status.st_uid != 0;
    return othersWrite || othersOwn;
}

std::string ReplaceFileContent(const std::string& path, const std::string& text) {
    const std::string partial = path + ".partial";
    // What an interrupted run left, or a link planted there: the name goes, never
    // the file it points to.
    if (unlink(partial.c_str()) != 0 && errno != ENOENT) {
        return partial + ": cannot be replaced: " + std::strerror(errno);
    }
    // O_EXCL with O_NOFOLLOW: a name made again meanwhile (a link, a file) fails the
    // open instead of being written through.
    Descriptor fd(open(partial.c_str(),
                       O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0644));
    if (fd.get() < 0) {
        return partial + ": cannot be made: " + std::strerror(errno);
    }
    std::string why = writeAll(fd.get(), text);
    // Flushed before the rename, so that `path` does not come to name data that is still only in
    // memory.
    if (why.empty() && fsync(fd.get()) != 0) {
        why = std::strerror(errno);
    }
    // close can report a late write error, so its result counts too; an earlier reason is kept.
    if (close(fd.release()) != 0 && why.empty()) {
        why = std::strerror(errno);
    }
    if (!why.empty()) {
        unlink(partial.c_str());
        return partial + ": cannot be written: " + why;
    }
    // rename replaces a link at `path` itself, never its target.
    if (rename(partial.c_str(), path.c_str()) != 0) {
        // Kept before unlink, which may set errno itself.
        const int error = errno;
        unlink(partial.c_str());
        return path + ": cannot be written: " + std::strerror(error);
    }
    return {};
}

AppendFile::~AppendFile() {
    if (fd_ >= 0) {
        close(fd_);
    }
}

std::string AppendFile::open(const std::string& path, bool& fresh) {
    const bool shared = FolderShared(FolderOf(path));
    const int flags = O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK |
                      (shared ? O_NOFOLLOW : 0);
    Descriptor fd(::open(path.c_str(), flags, 0644));
    if (fd.get() < 0) {
        const int error = errno;
        // With O_NOFOLLOW, open gives ELOOP when the last part of the path is a link.
        if (shared && error == ELOOP) {
            return path + ": a symbolic link in a folder others may write to; refused (name "
                          "the file itself)";
        }
        // Opening a FIFO for writing with O_NONBLOCK fails with ENXIO when no reader has it open.
        if (error == ENXIO) {
            return path + ": a FIFO that nothing reads; refused";
        }
        return path + ": " + std::strerror(error);
    }
    struct stat status {};
    if (fstat(fd.get(), &status) != 0) {
        return path + ": " + std::strerror(errno);
    }
    // Writes to a pipe or a terminal may block as any output does; only the open must not.
    const int now = fcntl(fd.get(), F_GETFL);
    if (now >= 0) {
        fcntl(fd.get(), F_SETFL, now & ~O_NONBLOCK);
    }
    // A pipe or a terminal may report size 0 as well, so the type is checked too: only a regular
    // file can be fresh.
    fresh = S_ISREG(status.st_mode) && status.st_size == 0;
    // Reached only once the new file is open, so a failed open leaves an earlier one in use.
    if (fd_ >= 0) {
        close(fd_);
    }
    fd_ = fd.release();
    return {};
}

std::string AppendFile::write(const std::string& text) {
    return fd_ < 0 ? std::string("not open") : writeAll(fd_, text);
}

} // namespace device
