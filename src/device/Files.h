// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <cstddef>
#include <string>

// Every file the tools read or write that a user names: read only from a regular
// file and only up to what such a file sensibly holds, so that a FIFO, a device or
// a huge file never blocks or exhausts a tool; written without following a link
// that someone else may have planted where others can write.
namespace device {

// A configuration of a few hundred lines at 80 characters is some 20 KiB; a host
// with 32 lines of 247 stations, every channel named, stays under 1 MiB.
inline constexpr std::size_t kLongestConfigBytes = 1024 * 1024;
// A dump or a backup is some 300 bytes of JSON; 64 KiB leaves room for any
// pretty-printing and still refuses a file that is something else.
inline constexpr std::size_t kLongestDumpBytes = 64 * 1024;
// A PEM certificate chain is a few KiB per certificate; 1 MiB holds any chain.
inline constexpr std::size_t kLongestPemBytes = 1024 * 1024;

enum class FileFault {
    None,
    Missing,    // nothing has that name
    NotRegular, // a folder, a FIFO, a device, a socket
    TooLarge,   // beyond the limit the caller gave
    Unreadable, // the system refused (permissions, an I/O error)
};

struct FileText {
    FileFault fault = FileFault::None;
    std::string text;
    // "PATH: why", for a message, when fault is not None.
    std::string message;
    explicit operator bool() const { return fault == FileFault::None; }
};

// The whole of a regular file of at most `limitBytes`. Opened without blocking (a
// FIFO with no writer would hold the reader forever) and checked on the opened
// file, so that a name swapped meanwhile cannot reach past the check.
FileText ReadWholeFile(const std::string& path, std::size_t limitBytes);

// The first `bytes` of a regular file (fewer when it is shorter): a record's header,
// read back before appending.
FileText ReadFileStart(const std::string& path, std::size_t bytes);

// Whether others than this user (and root) may add or replace names in `folder`:
// writable by its group or by everyone, or owned by another user. There a name may
// be a link planted to a file elsewhere. Always false on Windows.
bool FolderShared(const std::string& folder);

// Writes `text` to `path` by way of PATH.partial, made new (never through a link
// or into a file someone left there) and renamed over `path`, so that an
// interrupted write never leaves half a file and a link at either name is
// replaced, never written through. Returns "" or "PATH: why".
std::string ReplaceFileContent(const std::string& path, const std::string& text);

// A record appended to, row by row. Where the folder is shared, a link at the
// record's name is refused rather than followed; elsewhere (/dev/stdout) it is
// followed as the user meant.
class AppendFile {
public:
    AppendFile() = default;
    ~AppendFile();
    AppendFile(const AppendFile&) = delete;
    AppendFile& operator=(const AppendFile&) = delete;

    // "" or why not. `fresh` tells whether the file was new or empty when opened.
    std::string open(const std::string& path, bool& fresh);
    // "" or the system's reason.
    std::string write(const std::string& text);
    bool isOpen() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};

// The folder that holds `path` ("." for a bare name).
std::string FolderOf(const std::string& path);

} // namespace device
