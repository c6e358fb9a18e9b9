// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The serial port object fed random bursts on virtual time. The input is a
// script of steps: a gap in milliseconds (one byte, 0-255), a burst length
// (two bytes, up to 2047), then the burst's bytes. Whatever the line does, the
// receive buffer stays within its size, bytes come out in arrival order, each
// frame-complete event follows a real silence, and nothing is lost but what a
// full buffer had to drop.
#include "support/FakeSerialLibrary.h"
#include "support/VirtualClock.h"
#include "serial/cComm.h"

#include <cstdlib>

using namespace std::chrono_literals;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    VirtualClock clock(0xFFFFFF00u); // close to the wrap, so every run crosses it
    VirtualTimer timer(clock);
    FakeSerialLibrary library;
    library.openable = {1};
    cComm comm(library, clock);
    comm.InitObject(timer);
    if (comm.OpenComm(1, 9600, 0, 0) != cComm::Opened) {
        std::abort();
    }

    ByteArray sent;
    ByteArray received;
    std::uint64_t lastDelivery = 0;
    QObject::connect(&comm, &cComm::OnComm, [&] {
        if (clock.elapsedMs() - lastDelivery <= 100) {
            std::abort(); // a frame declared complete before 100 ms of silence
        }
        if (comm.DataLen() < 0 || comm.DataLen() > static_cast<int>(cComm::kReceiveBufferBytes)) {
            std::abort();
        }
        if (comm.DataLen() > 0) {
            const ByteArray frame = comm.GetData();
            received.insert(received.end(), frame.begin(), frame.end());
        }
    });

    std::size_t i = 0;
    while (i + 3 <= size) {
        const auto gap = std::chrono::milliseconds(data[i]);
        const std::size_t len = ((std::size_t{data[i + 1]} << 8) | data[i + 2]) & 0x7FF;
        i += 3;
        const std::size_t take = std::min(len, size - i);
        clock.advance(gap);
        const ByteArray burst(data + i, data + i + take);
        i += take;
        if (!burst.empty()) {
            library.deliver(1, burst);
            sent.insert(sent.end(), burst.begin(), burst.end());
            lastDelivery = clock.elapsedMs();
        }
    }
    clock.advance(10s);

    if (received.size() + comm.droppedBytes() != sent.size()) {
        std::abort();
    }
    // What was kept is what was sent, in order, less the dropped tails.
    std::size_t s = 0;
    for (std::uint8_t b : received) {
        while (s < sent.size() && sent[s] != b) {
            ++s;
        }
        if (s == sent.size()) {
            std::abort();
        }
        ++s;
    }
    return 0;
}
