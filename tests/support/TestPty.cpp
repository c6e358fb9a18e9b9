#include "TestPty.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>

TestPty::TestPty() {
    master_ = posix_openpt(O_RDWR | O_NOCTTY);
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) {
        return;
    }
    slavePath_ = ptsname(master_);
    // Holding the slave open keeps the master from reading EIO between the
    // console's closes and opens.
    slaveKeepAlive_ = ::open(slavePath_.c_str(), O_RDWR | O_NOCTTY);
    termios raw{};
    tcgetattr(master_, &raw);
    cfmakeraw(&raw);
    tcsetattr(master_, TCSANOW, &raw);
}

TestPty::~TestPty() {
    if (slaveKeepAlive_ >= 0) {
        ::close(slaveKeepAlive_);
    }
    if (master_ >= 0) {
        ::close(master_);
    }
}

void TestPty::write(const ByteArray& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(master_, bytes.data() + done, bytes.size() - done);
        if (n <= 0) {
            return;
        }
        done += static_cast<std::size_t>(n);
    }
}

ByteArray TestPty::read(std::size_t count, std::chrono::milliseconds wait) {
    ByteArray out;
    const auto deadline = std::chrono::steady_clock::now() + wait;
    while (out.size() < count) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            break;
        }
        pollfd p{master_, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) {
            break;
        }
        std::uint8_t buf[256];
        const ssize_t n = ::read(master_, buf, sizeof buf);
        if (n <= 0) {
            break;
        }
        out.insert(out.end(), buf, buf + n);
    }
    return out;
}

bool TestPty::lineSettings(termios& out) const {
    return tcgetattr(master_, &out) == 0;
}
