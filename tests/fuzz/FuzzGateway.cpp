// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The gateway link's read loops (Modbus TCP and RTU over TCP) against a peer that
// misbehaves as the input tells it, on a virtual clock. The first byte picks the
// framing (bit 0) and the reply time-out (10-137 ms); then come steps, each a
// byte whose low three bits say what the peer does next and whose high bits give
// its size:
//   0 bytes: the next n input bytes arrive, k at a time (k from the byte after)
//   1 delay: 8n ms of silence, or (n = 0) silence until the next request goes
//   2 close     3 reset
//   4 stop: the user's stop is raised  5 the reply to the request underway
//   6 flood: the next n input bytes, over and over without end, always ready
//   7 endless frames of another transaction (another station over RTU)
// A peer with no steps left is silent. Three requests go out. Each call into the
// peer takes 1 ms of the virtual clock, as a busy peer still lets time pass. Every
// request must end by its deadline (its last send plus the time-out, and the one
// call under way), within a bounded number of calls, and hold a bounded amount of
// memory, however endless the stream.
#include "link/Fault.h"
#include "link/Flag.h"
#include "link/NetworkLink.h"
#include "link/Sockets.h"
#include "link/TcpClient.h"
#include "modbus/FrameCodec.h"
#include "modbus/Mbap.h"

#include <chrono>
#include <cstdlib>
#include <deque>

#if __has_include(<sanitizer/allocator_interface.h>)
#include <sanitizer/allocator_interface.h>
#define TM_FUZZ_COUNTS_MEMORY 1
#endif

namespace {

using namespace std::chrono_literals;
using links::sockets::Error;
using links::sockets::Handle;
using links::sockets::Ready;
using links::sockets::TimePoint;

constexpr Handle kSocket = 7;
constexpr auto kCallCost = 1ms;
constexpr auto kWaitingCalls = static_cast<long>(links::kMaxFrameBytes);
// What a request may hold beyond what it held before: its stream (two frames at
// most), its messages and the vectors' slack; a flood read whole takes megabytes.
constexpr std::size_t kMemoryBound = 64 * 1024;

struct Step {
    enum Kind { Bytes, Delay, Close, Reset, Stop, Reply, Flood, Stray, Await } kind;
    ByteArray bytes;
    std::size_t perRead = 0;
    std::chrono::milliseconds delay{0};
};

class HostilePeer : public links::sockets::System {
public:
    HostilePeer(bool rtu, links::Flag& stop) : rtu_(rtu), stop_(stop) {}

    std::deque<Step> steps;
    TimePoint clock{};
    TimePoint lastSend{};
    std::size_t sends = 0;
    std::size_t calls = 0;
    std::size_t callBound = 0;
    std::size_t memoryBase = 0;

    TimePoint now() override { return clock; }
    Handle open(const links::sockets::Address&, Error&) override {
        // A new connection leaves the old one's end behind.
        while (!steps.empty() &&
               (steps.front().kind == Step::Close || steps.front().kind == Step::Reset)) {
            steps.pop_front();
        }
        return kSocket;
    }
    void close(Handle) override {}
    bool startConnect(Handle, const links::sockets::Address&, Error&) override { return true; }
    Error connectResult(Handle) override { return {}; }
    void sendAtOnce(Handle) override {}

    Ready waitFor(Handle, bool write, std::span<const links::Flag* const> flags,
                  TimePoint deadline) override {
        call();
        for (;;) {
            for (const links::Flag* flag : flags) {
                if (flag != nullptr && flag->raised()) {
                    return Ready::Flagged;
                }
            }
            if (write) {
                return Ready::Yes;
            }
            if (steps.empty()) {
                clock = std::max(clock, deadline);
                return Ready::TimedOut;
            }
            Step& step = steps.front();
            if (step.kind == Step::Stop) {
                stop_.raise();
                steps.pop_front();
                continue;
            }
            if (step.kind == Step::Await) {
                clock = std::max(clock, deadline);
                return Ready::TimedOut;
            }
            if (step.kind != Step::Delay) {
                return Ready::Yes;
            }
            if (clock + step.delay > deadline) {
                step.delay -= std::chrono::duration_cast<std::chrono::milliseconds>(
                    std::max(deadline - clock, TimePoint::duration::zero()));
                clock = std::max(clock, deadline);
                return Ready::TimedOut;
            }
            clock += step.delay;
            steps.pop_front();
        }
    }

    long send(Handle, std::span<const std::uint8_t> bytes, Error&) override {
        call();
        lastSend = clock;
        ++sends;
        if (!steps.empty() && steps.front().kind == Step::Await) {
            steps.pop_front();
        }
        sent_.assign(bytes.begin(), bytes.end());
        return static_cast<long>(bytes.size());
    }

    long receive(Handle, std::span<std::uint8_t> into, Error& error) override {
        call();
        clock += kCallCost;
        if (into.size() > links::kMaxFrameBytes) {
            std::abort(); // a read of more than a frame's worth
        }
        if (steps.empty()) {
            error.wouldBlock = true;
            return -1;
        }
        Step& step = steps.front();
        switch (step.kind) {
        case Step::Close:
            return 0;
        case Step::Reset:
            error.closed = true;
            return -1;
        case Step::Reply:
            step = {Step::Bytes, reply(), links::kMaxFrameBytes};
            break;
        case Step::Stray:
            step = {Step::Flood, stray(), links::kMaxFrameBytes};
            break;
        case Step::Bytes:
        case Step::Flood:
            break;
        default:
            error.wouldBlock = true;
            return -1;
        }
        const std::size_t count =
            std::min({into.size(), step.bytes.size(), std::max<std::size_t>(step.perRead, 1)});
        std::copy_n(step.bytes.begin(), count, into.begin());
        if (step.kind == Step::Flood) {
            std::rotate(step.bytes.begin(), step.bytes.begin() + static_cast<long>(count),
                        step.bytes.end());
        } else {
            step.bytes.erase(step.bytes.begin(), step.bytes.begin() + static_cast<long>(count));
            if (step.bytes.empty()) {
                steps.pop_front();
            }
        }
        return static_cast<long>(count);
    }

private:
    void call() {
        if (++calls > callBound) {
            std::abort(); // a request that goes on and on
        }
#ifdef TM_FUZZ_COUNTS_MEMORY
        if (memoryBase != 0 &&
            __sanitizer_get_current_allocated_bytes() > memoryBase + kMemoryBound) {
            std::abort(); // a request that piles the stream up
        }
#endif
    }

    // The RTU frame underway and, for Modbus TCP, its transaction.
    ByteArray requestBody() const {
        if (rtu_) {
            return sent_.size() < 2 ? ByteArray{1, 3, 0, 0, 0, 4}
                                    : ByteArray(sent_.begin(), sent_.end() - 2);
        }
        return sent_.size() < kMbapHeaderBytes
                   ? ByteArray{1, 3, 0, 0, 0, 4}
                   : ByteArray(sent_.begin() + kMbapHeaderBytes - 1, sent_.end());
    }
    std::uint16_t transaction() const {
        return sent_.size() < 2 || rtu_ ? 0 : MbapTransaction(sent_);
    }
    ByteArray framed(ByteArray body, std::uint16_t transaction) const {
        const ByteArray frame = AppendCrc(std::move(body));
        return rtu_ ? frame : RtuToMbap(frame, transaction).value();
    }
    ByteArray reply() const {
        const ByteArray request = requestBody();
        ByteArray body{request[0], 3, 8, 0, 1, 0, 2, 0, 3, 0, 4};
        return framed(body, transaction());
    }
    ByteArray stray() const {
        const ByteArray request = requestBody();
        return framed({static_cast<std::uint8_t>(request[0] + 1), 3, 2, 0, 9},
                      static_cast<std::uint16_t>(transaction() + 1));
    }

    bool rtu_;
    links::Flag& stop_;
    ByteArray sent_;
};

std::deque<Step> script(const std::uint8_t* data, std::size_t size) {
    std::deque<Step> steps;
    std::size_t at = 0;
    const auto take = [&](std::size_t count) {
        const std::size_t n = std::min(count, size - at);
        ByteArray out(data + at, data + at + n);
        at += n;
        return out;
    };
    while (at < size) {
        const std::uint8_t byte = data[at++];
        const auto kind = static_cast<Step::Kind>(byte & 7);
        const std::size_t n = byte >> 3;
        Step step{kind, {}, 0, {}};
        switch (kind) {
        case Step::Bytes:
        case Step::Flood:
            step.perRead = at < size ? data[at++] : 1;
            step.bytes = take(n * 4 + 1);
            if (step.bytes.empty()) {
                continue;
            }
            break;
        case Step::Delay:
            step.delay = std::chrono::milliseconds(n * 8);
            if (n == 0) {
                step.kind = Step::Await;
            }
            break;
        default:
            break;
        }
        steps.push_back(std::move(step));
    }
    return steps;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) {
        return 0;
    }
    const bool rtu = (data[0] & 1) != 0;
    const std::chrono::milliseconds timeout(10 + (data[0] >> 1));
    links::Flag stop;
    HostilePeer peer(rtu, stop);
    peer.steps = script(data + 1, size - 1);
    const auto parsed = ParseNetworkPort(rtu ? "rtu+tcp://127.0.0.1:9" : "tcp://127.0.0.1:9");
    // Past the stream's own work, each request may take a frame's worth of waiting
    // bytes a byte at a time, and two sends each with the time-out's worth of calls.
    peer.callBound = links::kMaxFrameBytes + 2 * (static_cast<std::size_t>(timeout.count()) + 16);
    std::optional<links::NetworkLink> link;
    try {
        link.emplace(std::get<NetworkPort>(parsed), links::Line{}, timeout, &stop,
                     links::kConnectPatience, peer);
    } catch (const links::LinkError&) {
        return 0;
    }
    for (int request = 0; request < 3; ++request) {
        peer.calls = 0;
        peer.sends = 0;
        const TimePoint start = peer.clock;
#ifdef TM_FUZZ_COUNTS_MEMORY
        peer.memoryBase = __sanitizer_get_current_allocated_bytes();
#endif
        try {
            (void)link->readRegisters(1, 0, 4);
        } catch (const links::LinkError& error) {
            if (error.fault() == links::Fault::Stopped) {
                return 0;
            }
        }
        // Before its send a request only takes what waits, a frame's worth.
        const TimePoint deadline =
            peer.sends > 0 ? peer.lastSend + timeout : start + kWaitingCalls * kCallCost;
        if (peer.clock > deadline + kCallCost) {
            std::abort(); // past the deadline
        }
    }
    return 0;
}
