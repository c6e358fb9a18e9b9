// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "FakeLine.h"

#include "modbus/FrameCodec.h"
#include "serve/poll/LinePoller.h"
#include "serve/share/ShareTurns.h"

#include <gtest/gtest.h>

#include <map>

namespace serve::share {
namespace {

using namespace std::chrono_literals;
using test::FakeLine;
using test::VirtualClock;

ByteArray bytes(const std::string& hex) {
    return GetByteArrForHexString(hex, " ");
}

const Temperatures kReading{253, -15, std::nullopt, 1000};
// A read of one register of station 5, as a client's transaction 1.
const Request kRead{1, 5, bytes("03 00 28 00 01")};

struct Answered {
    std::int64_t atMs;
    ClientId client;
    std::string adu;
};

// A line of three stations (20 ms a read, 4 ms of gap, every second) polled on
// virtual time, its share's clients' requests coming as the test schedules them.
struct SharedRun {
    explicit SharedRun(std::chrono::microseconds end)
        : clock(end), line(clock),
          turns(
              "hall", queue,
              [this](ClientId client, ByteArray adu) {
                  answers.push_back({clock.elapsed().count() / 1000, client, GetHEXString(adu)});
                  if (const auto again = refill.find(client); again != refill.end()) {
                      send(client, again->second);
                  }
              },
              [this](const std::string& text) { log.push_back(text); }) {
        LineConfig config{"hall", "/dev/ttyX", {}, 1s, std::nullopt, 4ms, {}};
        for (const int address : {1, 2, 3}) {
            config.stations.push_back({address, "", {}});
            line.stations[address] = test::answers(kReading);
        }
        poller = std::make_unique<LinePoller>(
            config, line.opener(), clock, [](const LineStatus&) {}, [](const std::string&) {});
        poller->sharedBy(&turns, "127.0.0.1:1502");
    }

    // As the share's thread does: the request queued, the line's clock woken.
    void send(ClientId client, const Request& request) {
        queue.put(client, "127.0.0.1:5000" + std::to_string(client), request, clock.now());
        clock.wake();
    }
    void sendAt(std::chrono::milliseconds at, ClientId client, int count = 1) {
        clock.at(at, [this, client, count] {
            for (int i = 0; i < count; ++i) {
                send(client, kRead);
            }
        });
    }

    std::vector<std::int64_t> forwardedAt() const {
        std::vector<std::int64_t> out;
        for (const auto& each : line.forwarded) {
            out.push_back(each.at.count() / 1000);
        }
        return out;
    }
    std::vector<std::int64_t> askedAt(int address) const {
        std::vector<std::int64_t> out;
        for (const auto& request : line.requests) {
            if (request.address == address) {
                out.push_back(request.at.count() / 1000);
            }
        }
        return out;
    }

    VirtualClock clock;
    FakeLine line;
    ShareQueue queue;
    ShareTurns turns;
    std::unique_ptr<LinePoller> poller;
    std::vector<Answered> answers;
    std::vector<std::string> log;
    // A client that sends its next request as soon as one is answered: at full speed.
    std::map<ClientId, Request> refill;
};

TEST(ShareTurns, AtMostOneClientRequestBetweenTwoOwnRequests) {
    SharedRun run(1500ms);
    run.sendAt(10ms, 1, 3);
    run.poller->run();
    // Own reads at 0, 48, 96 ms, one shared request after each.
    EXPECT_EQ(run.askedAt(1), (std::vector<std::int64_t>{0, 1000}));
    EXPECT_EQ(run.askedAt(2), (std::vector<std::int64_t>{48, 1024}));
    EXPECT_EQ(run.askedAt(3), (std::vector<std::int64_t>{96, 1048}));
    EXPECT_EQ(run.forwardedAt(), (std::vector<std::int64_t>{24, 72, 120}));
    ASSERT_EQ(run.line.forwarded.size(), 3U);
    EXPECT_EQ(GetHEXString(run.line.forwarded[0].body), "05 03 00 28 00 01");
    // Station 5 is not on the line: the fake's silence, answered as a gateway does.
    EXPECT_EQ(run.answers.back().adu, "00 01 00 00 00 03 05 83 0B");
}

// A shared read takes at most 15 bytes at 9600 baud (15.625 ms) and the 79 ms
// reply time-out: 94.625 ms, which must end before the next round is due.
TEST(ShareTurns, BetweenRoundsRequestsAreServedAsTheyComeIfTheyEndInTime) {
    SharedRun run(1500ms);
    run.sendAt(500ms, 1);
    run.sendAt(905ms, 1); // ends by 999.625 ms at the latest
    run.sendAt(906ms, 2); // would not: the round serves it after its first read
    run.poller->run();
    EXPECT_EQ(run.forwardedAt(), (std::vector<std::int64_t>{500, 905, 1024}));
    EXPECT_EQ(run.askedAt(1), (std::vector<std::int64_t>{0, 1000}));
    ASSERT_EQ(run.answers.size(), 3U);
    EXPECT_EQ(run.answers[0].atMs, 520);
    EXPECT_EQ(run.answers[2].client, 2U);
}

TEST(ShareTurns, TwoClientsAtFullSpeedAreServedInTurnAndRoundsKeepTheirTimes) {
    SharedRun run(3500ms);
    for (const ClientId client : {1U, 2U}) {
        run.refill[client] = kRead;
        run.sendAt(0ms, client, static_cast<int>(kQueuedPerClient));
    }
    run.poller->run();
    EXPECT_EQ(run.askedAt(1), (std::vector<std::int64_t>{0, 1000, 2000, 3000}));
    EXPECT_EQ(run.askedAt(3), (std::vector<std::int64_t>{96, 1096, 2096, 3096}));
    EXPECT_EQ(run.poller->status().roundsSkipped, 0U);
    std::map<ClientId, int> served;
    long beforeThreeSeconds = 0;
    for (std::size_t i = 0; i < run.answers.size(); ++i) {
        ++served[run.answers[i].client];
        beforeThreeSeconds += run.answers[i].atMs < 3000 ? 1 : 0;
        if (i > 0) {
            EXPECT_NE(run.answers[i].client, run.answers[i - 1].client) << "answer " << i;
        }
    }
    // Each second: three in the round (to 140 ms), then one each 24 ms from 144 ms
    // while it can end before the next round, the last at 888 ms: 35 in all.
    EXPECT_EQ(beforeThreeSeconds, 3 * 35);
    EXPECT_LE(std::abs(served[1] - served[2]), 1);
}

TEST(ShareTurns, APortDownAnswersAtOnce) {
    SharedRun run(1500ms);
    run.line.portOpen = [](auto) { return false; };
    run.sendAt(300ms, 1);
    run.poller->run();
    EXPECT_TRUE(run.line.forwarded.empty());
    ASSERT_EQ(run.answers.size(), 1U);
    EXPECT_EQ(run.answers[0].atMs, 300);
    EXPECT_EQ(run.answers[0].adu, "00 01 00 00 00 03 05 83 0A");
}

// What the line did, and what the client reads and the log says of it.
TEST(ShareTurns, EachOutcomeOfTheLineIsAnsweredAndEachWriteLoggedOnce) {
    const Request write{2, 1, bytes("06 00 28 00 05")};
    const Request writeTwo{3, 1, bytes("10 00 28 00 02 04 00 01 00 02")};
    const Request broadcast{4, 0, bytes("06 00 28 00 05")};
    const Request probe{5, 0, bytes("03 00 00 00 05")};
    const ForwardResult portLost = ReadFailure{FailureReason::Port, "port /dev/ttyX vanished"};
    const ForwardResult silent = ReadFailure{FailureReason::Timeout, "no reply"};
    const ForwardResult garbled = ReadFailure{FailureReason::Crc, "bad CRC"};
    const struct {
        const char* what;
        Request request;
        std::optional<ForwardResult> result; // nothing: the port is down
        std::string answer;
        std::string log;
    } cases[] = {
        {"port down", kRead, std::nullopt, "00 01 00 00 00 03 05 83 0A", ""},
        {"port lost on the way", kRead, portLost, "00 01 00 00 00 03 05 83 0A", ""},
        {"silence", kRead, silent, "00 01 00 00 00 03 05 83 0B", ""},
        {"a broken reply", kRead, garbled, "00 01 00 00 00 03 05 83 0B", ""},
        {"a read answered", kRead, ForwardResult(bytes("05 03 02 00 FD")),
         "00 01 00 00 00 05 05 03 02 00 FD", ""},
        {"another station's reply", kRead, ForwardResult(bytes("06 03 02 00 FD")),
         "00 01 00 00 00 03 05 83 0B", ""},
        {"a write answered", write, ForwardResult(bytes("01 06 00 28 00 05")),
         "00 02 00 00 00 06 01 06 00 28 00 05",
         "line hall: share client 127.0.0.1:50001 wrote station 1: register 0x0028 = 5"},
        {"a write of two", writeTwo, ForwardResult(bytes("01 10 00 28 00 02")),
         "00 03 00 00 00 06 01 10 00 28 00 02",
         "line hall: share client 127.0.0.1:50001 wrote station 1: registers 0x0028..0x0029"},
        {"a write refused", write, ForwardResult(bytes("01 86 02")), "00 02 00 00 00 03 01 86 02",
         ""},
        {"a write unanswered", write, silent, "00 02 00 00 00 03 01 86 0B", ""},
        {"a broadcast write", broadcast, silent, "00 04 00 00 00 06 00 06 00 28 00 05",
         "line hall: share client 127.0.0.1:50001 wrote every station (broadcast): register "
         "0x0028 = 5"},
        {"a broadcast write that a module echoed", broadcast,
         ForwardResult(bytes("00 06 00 28 00 05")), "00 04 00 00 00 06 00 06 00 28 00 05",
         "line hall: share client 127.0.0.1:50001 wrote every station (broadcast): register "
         "0x0028 = 5"},
        {"a broadcast read answered", probe,
         ForwardResult(bytes("00 03 0A 00 00 00 00 00 00 00 02 00 00")),
         "00 05 00 00 00 0D 00 03 0A 00 00 00 00 00 00 00 02 00 00", ""},
        {"a broadcast read unanswered", probe, silent, "00 05 00 00 00 03 00 83 0B", ""},
    };
    for (const auto& c : cases) {
        ShareQueue queue;
        std::vector<std::string> answers;
        std::vector<std::string> log;
        ShareTurns turns(
            "hall", queue, [&](ClientId, ByteArray adu) { answers.push_back(GetHEXString(adu)); },
            [&](const std::string& text) { log.push_back(text); });
        const Queued queued{1, "127.0.0.1:50001", c.request, {}};
        turns.finish(queued, c.result ? &*c.result : nullptr, {});
        EXPECT_EQ(answers, std::vector<std::string>{c.answer}) << c.what;
        EXPECT_EQ(log, c.log.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.log})
            << c.what;
    }
}

} // namespace
} // namespace serve::share
