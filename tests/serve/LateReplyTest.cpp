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
#include <map>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

namespace serve {
namespace {

using namespace std::chrono_literals;

constexpr auto kTimeout = 200ms;
constexpr int kStations = 4;

struct LateCase {
    const char* name;
    std::map<int, std::chrono::milliseconds> delays; // station -> how long it takes
    std::vector<bool> up;
};

// Stations answer in the order asked, one at a time, as one line does. Station 1's
// reply comes 100 ms after its time-out, inside station 2's time. In the second case
// station 2 then takes 150 ms more, so that its reply comes at 450 ms, after its own
// time-out at 400 ms: the late frame must not buy it a whole time-out again.
const LateCase kCases[] = {
    {"LateReplySetAside", {{1, 300ms}}, {false, true, true, true}},
    {"LateReplyGivesNoMoreTime", {{1, 300ms}, {2, 150ms}}, {false, false, true, true}},
};

void PrintTo(const LateCase& c, std::ostream* out) {
    *out << c.name;
}

class LateReply : public ::testing::TestWithParam<LateCase> {};

TEST_P(LateReply, EachStationGetsItsOwnReplyWithinItsOwnTime) {
    const LateCase& c = GetParam();
    Pty pty;
    ASSERT_TRUE(pty.ok());
    std::atomic<bool> done{false};
    std::thread line([&] {
        while (!done) {
            const ByteArray request = pty.read(8, 100ms);
            if (request.size() < 8) {
                continue;
            }
            if (const auto delay = c.delays.find(request[0]); delay != c.delays.end()) {
                std::this_thread::sleep_for(delay->second);
            }
            pty.write(AppendCrc(
                {request[0], 0x03, 0x08, 0x00, request[0], 0x00, 0x02, 0x00, 0x03, 0x00, 0x04}));
        }
    });
    LineConfig config{"hall", pty.slavePath(), {9600, 1, Parity::None}, 1s, kTimeout, {}, {}};
    for (int address = 1; address <= kStations; ++address) {
        config.stations.push_back({address, "", {}});
    }
    StopClock clock;
    LinePoller poller(
        config, linkOpener(), clock, [](const LineStatus&) {}, [](const std::string&) {});
    poller.round(clock.now());
    done = true;
    line.join();

    const auto& stations = poller.status().stations;
    for (std::size_t i = 0; i < stations.size(); ++i) {
        EXPECT_EQ(stations[i].up, c.up[i]) << "station " << i + 1;
        if (c.up[i]) {
            ASSERT_TRUE(stations[i].temperatures);
            EXPECT_EQ((*stations[i].temperatures)[0], static_cast<int>(i) + 1)
                << "station " << i + 1 << "'s own reading";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Rounds, LateReply, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace serve
