#pragma once

#include "platform/ByteArray.h"

#include <chrono>
#include <string>

struct termios;

// The master side of a pseudo-terminal that a test holds, standing in for the
// far end of a serial cable. Its slave device is what the console opens.
class TestPty {
public:
    TestPty();
    ~TestPty();
    TestPty(const TestPty&) = delete;
    TestPty& operator=(const TestPty&) = delete;

    bool ok() const { return master_ >= 0; }
    const std::string& slavePath() const { return slavePath_; }

    void write(const ByteArray& bytes);
    // Reads until `count` bytes arrived or the wait ran out.
    ByteArray read(std::size_t count, std::chrono::milliseconds wait);
    // The line settings that the slave's user has set, as the master sees them.
    bool lineSettings(termios& out) const;

private:
    int master_ = -1;
    int slaveKeepAlive_ = -1;
    std::string slavePath_;
};
