#include "cli/WaitingBytes.h"

#include <array>
#include <winsock2.h>

namespace cli {

// On Windows only a gateway's socket has a descriptor here; libmodbus keeps a serial
// port's handle to itself and gives -1, and its flush empties that port.
WaitingBytes takeWaitingBytes(int fd) {
    WaitingBytes out;
    if (fd < 0) {
        return out;
    }
    const auto socket = static_cast<SOCKET>(fd);
    std::array<char, 256> chunk{};
    WSAPOLLFD ready{socket, POLLRDNORM, 0};
    while (WSAPoll(&ready, 1, 0) == 1 && (ready.revents & (POLLRDNORM | POLLHUP)) != 0) {
        const int got = recv(socket, chunk.data(), static_cast<int>(chunk.size()), 0);
        if (got <= 0) {
            out.closed = got == 0;
            break;
        }
        out.bytes.insert(out.bytes.end(), chunk.begin(), chunk.begin() + got);
    }
    return out;
}

} // namespace cli
