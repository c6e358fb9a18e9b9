#include "cli/RecordFile.h"

#include "cli/Exit.h"

#include <cerrno>
#include <cstring>

namespace cli {

namespace {

[[noreturn]] void fail(const std::string& path, const std::string& why) {
    throw Failure(Exit::Record, "--record: cannot write " + path + ": " + why);
}

std::string reason(int error) {
    return error != 0 ? std::strerror(error) : "the write failed";
}

} // namespace

RecordFile::RecordFile(const std::string& path, const std::string& header) : path_(path) {
    std::string firstLine;
    bool empty = true;
    {
        std::ifstream existing(path, std::ios::binary);
        if (existing) {
            empty = existing.peek() == std::ifstream::traits_type::eof();
            std::getline(existing, firstLine);
        }
    }
    if (!empty && firstLine != header) {
        fail(path, "it is not a record of this kind (its first line is not " + header +
                       "); nothing written");
    }
    errno = 0;
    file_.open(path, std::ios::app | std::ios::binary);
    if (!file_) {
        fail(path, reason(errno));
    }
    if (empty) {
        append(header);
    }
}

void RecordFile::append(const std::string& row) {
    errno = 0;
    file_ << row << '\n' << std::flush;
    if (!file_) {
        fail(path_, reason(errno));
    }
}

std::string csvField(const std::string& text) {
    if (text.find_first_of(",\"\r\n") == std::string::npos) {
        return text;
    }
    std::string quoted = "\"";
    for (const char c : text) {
        quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
    }
    return quoted + "\"";
}

} // namespace cli
