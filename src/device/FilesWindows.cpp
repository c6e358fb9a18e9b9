// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "device/Files.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

// Windows has no FIFOs at a file's name and links need a privilege to make; what
// stays is the type and size check, and a partial file made new (_O_EXCL).
namespace device {

namespace {

// Reads, replaces and appends to files through the Windows C runtime, with plain int descriptors
// that nothing closes by itself: once an open has succeeded, a function that returns early must
// call _close first. Reads go through readRegular, which checks the type and size of the opened
// file. Writes go through writeAll, either to a partial file that MoveFileExA then puts in place,
// or to the descriptor an AppendFile holds from open to its destructor.
std::string sizeText(std::size_t bytes) {
    return bytes % (1024 * 1024) == 0 ? std::to_string(bytes / (1024 * 1024)) + " MiB"
           : bytes % 1024 == 0        ? std::to_string(bytes / 1024) + " KiB"
                                      : std::to_string(bytes) + " bytes";
}

FileText fault(FileFault kind, const std::string& path, const std::string& why) {
    return FileText{kind, {}, path + ": " + why};
}

FileText readRegular(const std::string& path, std::size_t bytes, bool whole) {
    // _O_BINARY keeps the C runtime from turning CR LF into LF and from stopping at a Ctrl-Z, so
    // the bytes and their count are the file's own.
    const int fd = _open(path.c_str(), _O_RDONLY | _O_BINARY);
    if (fd < 0) {
        const int error = errno;
        return fault(error == ENOENT ? FileFault::Missing : FileFault::Unreadable, path,
                     std::string("cannot be read: ") + std::strerror(error));
    }
    struct _stat64 status {};
    // A failed _fstat64 ends in the same refusal, as the type is then unknown.
    if (_fstat64(fd, &status) != 0 || (status.st_mode & _S_IFMT) != _S_IFREG) {
        _close(fd);
        return fault(FileFault::NotRegular, path, "is not a regular file; refused");
    }
    if (whole && static_cast<unsigned long long>(status.st_size) > bytes) {
        _close(fd);
        return fault(FileFault::TooLarge, path,
                     "is larger than " + sizeText(bytes) +
                         ", more than such a file holds; refused");
    }
    // One byte more than the limit is asked for, so a file that grew after the size check is still
    // caught: a limit of 65536 wants 65537.
    const std::size_t want = whole ? bytes + 1 : bytes;
    std::string text(want, '\0');
    std::size_t length = 0;
    while (length < want) {
        const int got = _read(fd, text.data() + length, static_cast<unsigned>(want - length));
        if (got < 0) {
            // Saved before _close, which may overwrite errno.
            const int error = errno;
            _close(fd);
            return fault(FileFault::Unreadable, path,
                         std::string("cannot be read: ") + std::strerror(error));
        }
        if (got == 0) {
            break;
        }
        length += static_cast<std::size_t>(got);
    }
    _close(fd);
    if (whole && length > bytes) {
        return fault(FileFault::TooLarge, path,
                     "is larger than " + sizeText(bytes) +
                         ", more than such a file holds; refused");
    }
    text.resize(length);
    return FileText{FileFault::None, std::move(text), {}};
}

// _write may take less than asked, so the loop resumes at `done`; "" means the whole text was
// taken.
std::string writeAll(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const int put = _write(fd, text.data() + done, static_cast<unsigned>(text.size() - done));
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
    // Windows takes both separators, and the last of either kind ends the folder: "a/b\c" gives
    // "a/b".
    const auto slash = path.find_last_of("/\\");
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? path.substr(0, 1) : path.substr(0, slash);
}

bool FolderShared(const std::string&) {
    return false;
}

std::string ReplaceFileContent(const std::string& path, const std::string& text) {
    const std::string partial = path + ".partial";
    // A leftover partial file must go first, or _O_EXCL below would fail the open; ENOENT only
    // means there was none.
    if (std::remove(partial.c_str()) != 0 && errno != ENOENT) {
        return partial + ": cannot be replaced: " + std::strerror(errno);
    }
    const int fd =
        _open(partial.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _S_IREAD | _S_IWRITE);
    if (fd < 0) {
        return partial + ": cannot be made: " + std::strerror(errno);
    }
    std::string why = writeAll(fd, text);
    // Closed before the rename, which an open descriptor would hinder; a close that fails counts
    // as a failed write.
    if (_close(fd) != 0 && why.empty()) {
        why = std::strerror(errno);
    }
    if (!why.empty()) {
        std::remove(partial.c_str());
        return partial + ": cannot be written: " + why;
    }
    // The C library's rename does not replace an existing file on Windows.
    if (MoveFileExA(partial.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING) == 0) {
        std::remove(partial.c_str());
        return path + ": cannot be written: the system refused the rename (error " +
               std::to_string(GetLastError()) + ")";
    }
    return {};
}

AppendFile::~AppendFile() {
    if (fd_ >= 0) {
        _close(fd_);
    }
}

std::string AppendFile::open(const std::string& path, bool& fresh) {
    const int fd =
        _open(path.c_str(), _O_WRONLY | _O_APPEND | _O_CREAT | _O_BINARY, _S_IREAD | _S_IWRITE);
    if (fd < 0) {
        return path + ": " + std::strerror(errno);
    }
    struct _stat64 status {};
    // Only an empty regular file is fresh, whether it was just made or already there.
    fresh =
        _fstat64(fd, &status) == 0 && (status.st_mode & _S_IFMT) == _S_IFREG && status.st_size == 0;
    // The earlier file is closed only now, so a failed open leaves it in use.
    if (fd_ >= 0) {
        _close(fd_);
    }
    fd_ = fd;
    return {};
}

// Until an open succeeds fd_ is -1, and the answer is "not open" with nothing written.
std::string AppendFile::write(const std::string& text) {
    return fd_ < 0 ? std::string("not open") : writeAll(fd_, text);
}

} // namespace device
