// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "serve/ConfigChanges.h"
#include "serve/poll/LineThreads.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <thread>

namespace serve {
namespace {

using namespace std::chrono_literals;

// Tests what a changed configuration does to lines that are already running, without serial ports
// or a child process. One test compares two parsed configurations and checks the sentences that
// describe the difference. The others hand line lists to LineThreads::apply() one after another,
// with CountingLines standing in for the ports and StatusBoard showing the results. The threads
// run in real time, so tests wait for counters or messages before they judge. The short interval
// of 0.02 s keeps those waits brief.
constexpr const char* kBefore = R"(interval = 0.02
[[line]]
name = "hall"
port = "/dev/ttyHALL"
[[line.station]]
address = 1
[[line.station]]
address = 2
[[line]]
name = "yard"
port = "/dev/ttyYARD"
[[line.station]]
address = 3
[[line]]
name = "gone"
port = "/dev/ttyGONE"
[[line.station]]
address = 4
[mqtt]
url = "mqtt://b"
)";

// What a reload says: one line per change, nothing for what stays.
TEST(Reload, EachChangeIsSaidInOneLine) {
    // Comparing a configuration with itself must give an empty list; the edits below then account
    // for each sentence expected.
    const ServeConfig before = parseConfig(kBefore, "s.toml", "box");
    EXPECT_TRUE(configChanges(before, before).empty());
    std::string text = kBefore;
    // The lengths passed to replace() match the text searched for: 12 characters for the path and
    // for "address = 2\n", 22 for the port line. They must change together with kBefore, or pieces
    // of the old text remain.
    text.replace(text.find("/dev/ttyYARD"), 12, "/dev/ttyYARD2");
    const auto gone = text.find("[[line]]\nname = \"gone\"");
    text.erase(gone, text.find("[mqtt]") - gone);
    text.replace(text.find("address = 2\n"), 12, "address = 2\nname = \"oven\"\n");
    text.replace(text.find("port = \"/dev/ttyHALL\"\n"), 22,
                 "port = \"/dev/ttyHALL\"\nbaud = 19200\n");
    // The [mqtt] table ends the text, so the two keys have to come before the new [[line]] header
    // to belong to it.
    text += "qos = 1\nnode = \"n\"\n[[line]]\nname = \"new\"\nport = \"/dev/ttyNEW\"\n"
            "[[line.station]]\naddress = 5\n";
    const ServeConfig after = parseConfig(text, "s.toml", "box");
    ASSERT_EQ(after.lines.size(), 3U) << text;
    // The expected order is the removed line first, then the lines in the order of the new file,
    // then mqtt. A name given to a station counts as a change of stations, and node comes before
    // qos although the text has them the other way round.
    EXPECT_EQ(configChanges(before, after),
              (std::vector<std::string>{
                  "line gone removed", "line hall changed: baud, parity or stop, stations",
                  "line yard changed: port", "line new added", "mqtt changed: node, qos"}));
    // The copy differs from after in mqtt only, so comparing the two in both directions gives the
    // removal and the addition.
    ServeConfig without = after;
    without.mqtt.reset();
    EXPECT_EQ(configChanges(after, without).back(), "mqtt removed");
    EXPECT_EQ(configChanges(without, after).back(), "mqtt added");
}

// Stations that answer at once, each open counted by the line's port; an open
// of a port held waits until it is let go.
class CountingLines {
public:
    LineOpener opener() {
        // The stop flag passed in is not looked at, so an open that is held ends only through
        // release().
        return [this](const LineConfig& line, const links::Flag*) -> OpenResult {
            std::unique_lock lock(mutex_);
            // Counted before the wait, so an open that is still held already shows in opens().
            ++opens_[line.port];
            // wait() gives up the mutex while it blocks, so other lines can open and the test can
            // still call opens() and release().
            released_.wait(lock, [&] { return held_.count(line.port) == 0; });
            return {std::make_unique<Reader>(), {}};
        };
    }
    int opens(const std::string& port) {
        std::lock_guard lock(mutex_);
        // A port that was never opened gets an entry of 0 here.
        return opens_[port];
    }
    void hold(const std::string& port) {
        std::lock_guard lock(mutex_);
        held_.insert(port);
    }
    void release(const std::string& port) {
        {
            // The inner scope lets go of the mutex before the notification, so a woken thread can
            // take it at once. All waiters are woken because each waits for its own port and
            // checks that again.
            std::lock_guard lock(mutex_);
            held_.erase(port);
        }
        released_.notify_all();
    }

private:
    class Reader : public StationReader {
    public:
        ReadResult readTemperatures(int) override { return Temperatures{1, 2, 3, 4}; }
        IdResult readId(int) override { return 7; }
    };
    std::mutex mutex_;
    std::condition_variable released_;
    std::map<std::string, int> opens_;
    std::set<std::string> held_;
};

// Finds the station by line name and address, not by position, so it works across reloads that add
// stations. A line or station not on the board reads as 0, which a reader watching for falling
// counters would notice.
std::uint64_t requestsOf(const StatusBoard& board, const std::string& line, int address) {
    for (const LineStatus& status : board.snapshot()) {
        for (const StationStatus& station : status.stations) {
            if (status.name == line && station.config.address == address) {
                return station.requests;
            }
        }
    }
    return 0;
}

// Tries at once, then every 10 ms, up to 500 times: about 5 s before it gives up and returns
// false.
bool eventually(const std::function<bool()>& done) {
    for (int i = 0; i < 500; ++i) {
        if (done()) {
            return true;
        }
        std::this_thread::sleep_for(10ms);
    }
    return false;
}

// A line whose settings stay keeps its thread and port; a changed one opens
// again and carries its counters on; a station the reload adds is not yet asked.
TEST(Reload, OnlyChangedLinesStartAgainAndNoCounterGoesBack) {
    CountingLines ports;
    StatusBoard board;
    // Declared after ports and board, so it is destroyed before them; the opener and the threads
    // refer to both.
    LineThreads threads(ports.opener(), board, [](const std::string&) {});
    const ServeConfig before = parseConfig(kBefore, "s.toml", "box");
    threads.apply(before.lines);
    ASSERT_TRUE(eventually([&] { return requestsOf(board, "yard", 3) >= 5; }));

    std::string text = kBefore;
    // Only the hall line gains a station. The other two keep their settings and so must keep their
    // ports.
    text.replace(text.find("address = 2\n"), 12, "address = 2\n[[line.station]]\naddress = 9\n");
    const ServeConfig after = parseConfig(text, "s.toml", "box");
    const std::uint64_t hallBefore = requestsOf(board, "hall", 1);
    const std::uint64_t yardBefore = requestsOf(board, "yard", 3);
    // Held before apply(), so the restarted line cannot open its port or ask a station until the
    // release. That makes the state checked below certain and not a matter of timing.
    ports.hold("/dev/ttyHALL");
    threads.apply(after.lines);
    const auto lines = board.snapshot();
    ASSERT_EQ(lines.size(), 3U);
    EXPECT_GE(lines[0].stations[0].requests, hallBefore) << "carried on";
    // Up is empty for stations 1 and 2 as well as for the new 9, though their request counters
    // have been carried over.
    for (const StationStatus& station : lines[0].stations) {
        EXPECT_EQ(station.up, std::nullopt) << station.config.address << ": not yet asked";
    }
    EXPECT_GE(lines[1].stations[0].requests, yardBefore) << "kept";
    ports.release("/dev/ttyHALL");
    ASSERT_TRUE(eventually([&] { return requestsOf(board, "hall", 9) >= 3; }));
    // One open from the first apply() and one from the restart.
    EXPECT_EQ(ports.opens("/dev/ttyHALL"), 2) << "the changed line opened again";
    EXPECT_EQ(ports.opens("/dev/ttyYARD"), 1) << "the same line kept its port";
    EXPECT_EQ(ports.opens("/dev/ttyGONE"), 1);

    // Every scrape during and after reloads sees each counter at least where it was,
    // on the line kept and on the line started again.
    std::atomic<bool> done{false};
    // A plain bool is enough: only the scraper writes it, and it is read after join(). The done
    // flag is shared while both threads run, so it is atomic.
    bool wentBack = false;
    std::thread scraper([&] {
        std::uint64_t yard = 0;
        std::uint64_t hall = 0;
        while (!done) {
            const std::uint64_t yardNow = requestsOf(board, "yard", 3);
            const std::uint64_t hallNow = requestsOf(board, "hall", 1);
            wentBack = wentBack || yardNow < yard || hallNow < hall;
            // The highest value seen is kept, so a drop is measured against the peak and not
            // against the last reading alone.
            yard = std::max(yard, yardNow);
            hall = std::max(hall, hallNow);
        }
    });
    // The board last had after, so starting with before makes each of the six calls a change for
    // hall and none for yard. The 30 ms pause is longer than the 20 ms interval and leaves room
    // for polling in between.
    for (int i = 0; i < 6; ++i) {
        threads.apply((i % 2 == 0 ? before : after).lines);
        std::this_thread::sleep_for(30ms);
    }
    done = true;
    scraper.join();
    EXPECT_FALSE(wentBack);
    EXPECT_EQ(ports.opens("/dev/ttyYARD"), 1);
}

// A reload that changes one station of a line starts the line again, yet says only
// that change: neither a second first round nor the stations it already said up (125
// lines for one renamed station at plant scale, before).
TEST(Reload, StationsAlreadyUpAreNotSaidUpAgain) {
    CountingLines ports;
    StatusBoard board;
    std::mutex mutex;
    std::vector<std::string> log;
    // Takes the lock because line threads append to the log meanwhile, and compares whole
    // messages, so a longer line containing the text does not count.
    const auto said = [&](const std::string& text) {
        std::lock_guard lock(mutex);
        return static_cast<int>(std::count(log.begin(), log.end(), text));
    };
    // Comes after the mutex and the log, which its callback uses, so both outlive the threads.
    LineThreads threads(ports.opener(), board, [&](const std::string& line) {
        std::lock_guard lock(mutex);
        log.push_back(line);
    });
    threads.apply(parseConfig(kBefore, "s.toml", "box").lines);
    const std::string firstRound = "line hall: first round: 2 of 2 stations answered";
    // The lambda in the failure message locks too, as the threads may still be logging while the
    // text is printed.
    ASSERT_TRUE(eventually([&] { return said(firstRound) == 1; })) << [&] {
        std::lock_guard lock(mutex);
        return ::testing::PrintToString(log);
    }();

    std::string text = kBefore;
    // Station 2 gets a name and station 9 is new, so hall restarts with two known stations and one
    // that has not been heard yet.
    text.replace(text.find("address = 2\n"), 12,
                 "address = 2\nname = \"oven\"\n[[line.station]]\naddress = 9\n");
    threads.apply(parseConfig(text, "s.toml", "box").lines);
    // Station 9 can only be said up by the restarted line, so the checks for messages that must
    // not appear run after that line is at work.
    ASSERT_TRUE(eventually([&] { return said("line hall: station 9 up") == 1; }))
        << "a station the reload adds is said up once it answers";
    ASSERT_TRUE(eventually([&] { return requestsOf(board, "hall", 2) >= 5; }));
    EXPECT_EQ(said(firstRound), 1);
    // Station 2 is looked for both with and without its new name, since either form would be a
    // repeat.
    for (const char* again :
         {"line hall: station 1 up", "line hall: station 2 up", "line hall: station 2 (oven) up"}) {
        EXPECT_EQ(said(again), 0) << again;
    }
}

} // namespace
} // namespace serve
