// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "link/Flag.h"

#include "link/Winsock.h"

#include <winsock2.h>

namespace links {

namespace {

// A connected pair of loopback sockets: the read end becomes readable when a byte
// is sent on the write end, so the link's waits watch a flag with the same select()
// as their own socket, from any thread, and no event object is tied to a socket.
bool makePair(SOCKET& readEnd, SOCKET& writeEnd) {
    const SOCKET listener = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (listener == INVALID_SOCKET) {
        return false;
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int length = sizeof address;
    writeEnd = INVALID_SOCKET;
    readEnd = INVALID_SOCKET;
    if (bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        listen(listener, 1) == 0 &&
        getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
        writeEnd = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        if (writeEnd != INVALID_SOCKET &&
            connect(writeEnd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
            sockaddr_in peer{};
            int peerLength = sizeof peer;
            readEnd = accept(listener, reinterpret_cast<sockaddr*>(&peer), &peerLength);
            // Another local program could have connected first: the read end must be
            // ours, from our own write end's port.
            sockaddr_in own{};
            int ownLength = sizeof own;
            if (readEnd != INVALID_SOCKET &&
                (getsockname(writeEnd, reinterpret_cast<sockaddr*>(&own), &ownLength) != 0 ||
                 own.sin_port != peer.sin_port)) {
                closesocket(readEnd);
                readEnd = INVALID_SOCKET;
            }
        }
    }
    closesocket(listener);
    if (readEnd == INVALID_SOCKET) {
        if (writeEnd != INVALID_SOCKET) {
            closesocket(writeEnd);
            writeEnd = INVALID_SOCKET;
        }
        return false;
    }
    return true;
}

} // namespace

Flag::Flag() {
    SOCKET readEnd = INVALID_SOCKET;
    SOCKET writeEnd = INVALID_SOCKET;
    // Without the pair the flag still holds; waits then see it at their deadline only.
    if (startWinsock() && makePair(readEnd, writeEnd)) {
        readEnd_ = static_cast<std::intptr_t>(readEnd);
        writeEnd_ = static_cast<std::intptr_t>(writeEnd);
    }
}

Flag::~Flag() {
    if (readEnd_ != -1) {
        closesocket(static_cast<SOCKET>(readEnd_));
        closesocket(static_cast<SOCKET>(writeEnd_));
    }
}

void Flag::raise() {
    if (raised_.exchange(true) || writeEnd_ == -1) {
        return;
    }
    // One byte, never read: the read end stays readable, so every wait sees it.
    const char byte = 1;
    send(static_cast<SOCKET>(writeEnd_), &byte, 1, 0);
}

} // namespace links
