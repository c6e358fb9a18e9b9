// A reply that comes after its time-out, on a real pseudo-terminal: it must not be
// taken for the next station's reply, nor put every later station of the round out
// of step (found by the load rig on a busy machine at 115200: one late reply, then 93
// stations down with "Response not from requested slave").
#include "serve/LinePoller.h"
#include "serve/StopClock.h"

#include "modbus/FrameCodec.h"
#include "support/Pty.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace serve {
namespace {

using namespace std::chrono_literals;

constexpr auto kTimeout = 60ms;
constexpr int kStations = 4;

TEST(LateReply, IsSetAsideAndTheNextStationsStillAnswer) {
    Pty pty;
    ASSERT_TRUE(pty.ok());
    std::atomic<bool> done{false};
    // Stations answer at once, in the order asked, as one line does; station 1's
    // reply comes half a time-out after its time-out.
    std::thread line([&] {
        while (!done) {
            const ByteArray request = pty.read(8, 100ms);
            if (request.size() < 8) {
                continue;
            }
            if (request[0] == 1) {
                std::this_thread::sleep_for(kTimeout * 3 / 2);
            }
            pty.write(AppendCrc(
                {request[0], 0x03, 0x08, 0x00, request[0], 0x00, 0x02, 0x00, 0x03, 0x00, 0x04}));
        }
    });
    LineConfig config{"hall", pty.slavePath(), {9600, 1, Parity::None}, 1s, kTimeout, {}, {}};
    for (int address = 1; address <= kStations; ++address) {
        config.stations.push_back({address, "", {}});
    }
    std::vector<std::string> log;
    StopClock clock;
    LinePoller poller(
        config, linkOpener(), clock, [](const LineStatus&) {},
        [&](const std::string& text) { log.push_back(text); });
    poller.round(clock.now());
    done = true;
    line.join();

    const auto& stations = poller.status().stations;
    EXPECT_EQ(stations[0].up, false) << "its reply came too late";
    for (int i = 1; i < kStations; ++i) {
        EXPECT_EQ(stations[static_cast<std::size_t>(i)].up, true) << "station " << i + 1;
        ASSERT_TRUE(stations[static_cast<std::size_t>(i)].temperatures);
        EXPECT_EQ((*stations[static_cast<std::size_t>(i)].temperatures)[0], i + 1)
            << "each station's own reading";
    }
}

} // namespace
} // namespace serve
