// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The gateway link's requests against a peer that keeps sending, on a virtual clock
// on which each read takes 1 ms: where a request ends, and what it says.
#include "link/NetworkLink.h"
#include "link/Fault.h"
#include "link/OpenLink.h"
#include "link/Sockets.h"
#include "modbus/FrameCodec.h"
#include "modbus/Mbap.h"

#include <gtest/gtest.h>

#include <functional>

namespace links {
namespace {

using namespace std::chrono_literals;

constexpr auto kTimeout = 50ms;

// What the peer sends after a request, a read's worth at a time, given the request
// as it went.
using Producer = std::function<ByteArray(const ByteArray& sent)>;

class ScriptedPeer : public sockets::System {
public:
    ScriptedPeer(ByteArray waiting, Producer producer)
        : waiting_(std::move(waiting)), producer_(std::move(producer)) {}

    sockets::TimePoint clock{};
    sockets::TimePoint lastSend{};
    int opens = 0;
    int sends = 0;

    sockets::TimePoint now() override { return clock; }
    sockets::Handle open(const sockets::Address&, sockets::Error&) override {
        // A new connection: what waited on the old one went with it.
        if (++opens > 1) {
            waiting_.clear();
        }
        return 7;
    }
    void close(sockets::Handle) override {}
    bool startConnect(sockets::Handle, const sockets::Address&, sockets::Error&) override {
        return true;
    }
    sockets::Error connectResult(sockets::Handle) override { return {}; }
    void sendAtOnce(sockets::Handle) override {}
    sockets::Ready waitFor(sockets::Handle, bool write, std::span<const Flag* const>,
                           sockets::TimePoint deadline) override {
        if (write || !pending().empty()) {
            return sockets::Ready::Yes;
        }
        clock = std::max(clock, deadline);
        return sockets::Ready::TimedOut;
    }
    long send(sockets::Handle, std::span<const std::uint8_t> bytes, sockets::Error&) override {
        ++sends;
        lastSend = clock;
        sent_.assign(bytes.begin(), bytes.end());
        return static_cast<long>(bytes.size());
    }
    long receive(sockets::Handle, std::span<std::uint8_t> into, sockets::Error& error) override {
        clock += 1ms;
        ByteArray& from = pending();
        if (from.empty()) {
            error.wouldBlock = true;
            return -1;
        }
        const std::size_t count = std::min(into.size(), from.size());
        std::copy_n(from.begin(), count, into.begin());
        from.erase(from.begin(), from.begin() + static_cast<long>(count));
        return static_cast<long>(count);
    }

private:
    ByteArray& pending() {
        if (waiting_.empty() && next_.empty() && !sent_.empty()) {
            next_ = producer_(sent_);
        }
        return waiting_.empty() ? next_ : waiting_;
    }

    ByteArray waiting_;
    Producer producer_;
    ByteArray sent_;
    ByteArray next_;
};

// A read request is 12 bytes as an ADU, 8 as an RTU frame.
bool isTcp(const ByteArray& sent) {
    return sent.size() == 12;
}

// The answer to the request as it went, four registers read, from `station` and
// `transactionStep` transactions on.
ByteArray answer(const ByteArray& sent, int station, int transactionStep) {
    const ByteArray frame =
        AppendCrc({static_cast<std::uint8_t>(station), 3, 8, 0, 1, 0, 2, 0, 3, 0, 4});
    if (!isTcp(sent)) {
        return frame;
    }
    return RtuToMbap(frame, static_cast<std::uint16_t>(MbapTransaction(sent) + transactionStep))
        .value();
}

Producer endlessOthers() {
    // Another transaction over Modbus TCP, another station over RTU.
    return [](const ByteArray& sent) { return answer(sent, isTcp(sent) ? 1 : 2, 1); };
}

Producer dripOthers() {
    return [at = std::size_t{0}](const ByteArray& sent) mutable {
        const ByteArray frame = answer(sent, isTcp(sent) ? 1 : 2, 1);
        return ByteArray{frame[at++ % frame.size()]};
    };
}

Producer replyOnce() {
    return [done = false](const ByteArray& sent) mutable {
        if (done) {
            return ByteArray{};
        }
        done = true;
        return answer(sent, 1, 0);
    };
}

// A port of each test's own: ctest runs this file's tests as processes side by
// side, and two that lock one gateway name find it busy.
NetworkPort port(NetworkFraming framing, std::uint16_t number) {
    return {framing, "127.0.0.1", number};
}

TEST(NetworkLink, ARequestEndsAtItsDeadlineWhateverArrives) {
    const struct {
        const char* name;
        ByteArray waiting;
        Producer producer;
        std::optional<Fault> fault; // none: a reply, or no reply
        bool answered;
        const char* says;
    } cases[] = {
        {"endless frames of others",
         {},
         endlessOthers(),
         Fault::PortLost,
         false,
         "is out of step: it sent "},
        {"others' frames dripped", {}, dripOthers(), std::nullopt, false, "from station 1 on "},
        {"a frame's worth waiting, then the reply", ByteArray(kMaxFrameBytes, 0), replyOnce(),
         std::nullopt, true, ""},
        {"more than a frame's worth waiting", ByteArray(kMaxFrameBytes + 1, 0), replyOnce(),
         Fault::PortLost, false, "sent more than a reply's worth (260 bytes) unasked"},
    };
    for (const NetworkFraming framing : {NetworkFraming::ModbusTcp, NetworkFraming::RtuOverTcp}) {
        for (const auto& c : cases) {
            const std::string what =
                std::string(c.name) +
                (framing == NetworkFraming::ModbusTcp ? ", Modbus TCP" : ", RTU over TCP");
            ScriptedPeer peer(c.waiting, c.producer);
            NetworkLink link(port(framing, framing == NetworkFraming::ModbusTcp ? 19 : 20), Line{},
                             kTimeout, nullptr, 1s, peer);
            const sockets::TimePoint start = peer.clock;
            try {
                const auto reply = link.readRegisters(1, 0, 4);
                EXPECT_FALSE(c.fault) << what;
                EXPECT_EQ(reply.answered(), c.answered) << what;
                if (!reply.answered()) {
                    EXPECT_NE(reply.noReply().message.find(c.says), std::string::npos)
                        << what << ": " << reply.noReply().message;
                    EXPECT_EQ(peer.clock - peer.lastSend, kTimeout) << what;
                }
            } catch (const LinkError& error) {
                EXPECT_EQ(error.fault(), c.fault) << what << ": " << error.what();
                EXPECT_NE(std::string(error.what()).find(c.says), std::string::npos)
                    << what << ": " << error.what();
            }
            if (c.fault && peer.sends > 0) {
                EXPECT_EQ(peer.clock - peer.lastSend, kTimeout) << what;
            }
            if (!c.waiting.empty()) {
                // The waiting bytes taken a read at a time: one read of a frame's worth.
                EXPECT_LE(peer.clock - start, kTimeout + 2ms) << what;
            }
        }
    }
}

// Out of step, the connection is closed; the next request opens a new one.
TEST(NetworkLink, TheRequestAfterAnOutOfStepStreamConnectsAgain) {
    ScriptedPeer peer(ByteArray(kMaxFrameBytes + 1, 0), replyOnce());
    NetworkLink link(port(NetworkFraming::ModbusTcp, 22), Line{}, kTimeout, nullptr, 1s, peer);
    EXPECT_THROW((void)link.readRegisters(1, 0, 4), LinkError);
    EXPECT_EQ(peer.sends, 0) << "nothing sent on a stream out of step";
    EXPECT_TRUE(link.readRegisters(1, 0, 4).answered());
    EXPECT_EQ(peer.opens, 2);
}

// A gateway's line has one master, so a second link that locks its name is told
// it is busy; clients of tmctl-serve's share lock nothing and keep nobody out.
TEST(NetworkLink, OnlyALinkThatLocksTheNameKeepsAnotherOut) {
    const NetworkPort shared{NetworkFraming::ModbusTcp, "127.0.0.1", 21};
    ScriptedPeer peer({}, replyOnce());
    const NetworkLink first(shared, Line{}, kTimeout, nullptr, 1s, peer, GatewayLock::None);
    const NetworkLink second(shared, Line{}, kTimeout, nullptr, 1s, peer, GatewayLock::None);
    const NetworkLink master(shared, Line{}, kTimeout, nullptr, 1s, peer);
    try {
        const NetworkLink another(shared, Line{}, kTimeout, nullptr, 1s, peer);
        ADD_FAILURE() << "a second master came in";
    } catch (const LinkError& error) {
        EXPECT_EQ(error.fault(), Fault::PortBusy) << error.what();
    }
    EXPECT_EQ(peer.opens, 3);
}

// A lock file tells the share; one that names a serial device is no way to
// another port.
TEST(NetworkLink, AShareThatIsNoNetworkPortIsRefused) {
    for (const char* wayIn : {"/dev/ttyS0", "tcp://", ""}) {
        try {
            (void)openShareLink(wayIn, Line{}, kTimeout);
            ADD_FAILURE() << wayIn << " opened";
        } catch (const LinkError& error) {
            EXPECT_EQ(error.fault(), Fault::Invalid) << wayIn;
            EXPECT_NE(std::string(error.what()).find("is no network port"), std::string::npos)
                << error.what();
        }
    }
}

} // namespace
} // namespace links
