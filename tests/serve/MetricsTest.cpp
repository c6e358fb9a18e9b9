// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "serve/http/Metrics.h"
#include "serve/http/Pages.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <sstream>

namespace serve {
namespace {

using namespace std::chrono_literals;

// Line "hall": station 1 "oven-1" up with channel 3 in error and channel 4 not
// exported, station 7 down after an earlier answer; line "yard": its port not
// open yet, its station not asked yet.
std::vector<LineStatus> snapshot() {
    LineConfig hall{"hall", "/dev/ttyA", {}, 1s, {}, {}, {}};
    StationConfig oven{1, "oven-1", {}};
    // Each channel has an export flag and a name. The second has no name, so its samples carry no
    // sensor label; the third's name has a quote and a backslash, to be escaped in the page.
    oven.channels = {ChannelExport{true, "inlet"}, {true, ""}, {true, "o\"ut\\let"}, {false, ""}};
    hall.stations = {oven, StationConfig{7, "", {}}};
    // The stations must be in hall by now: the status gets its entries from the configuration, and
    // stations[0] and [1] are used below.
    LineStatus a = initialStatus(hall);
    a.up = true;
    a.roundsSkipped = 2;
    // One round on each side of the 0.05 s bucket bound, so that the bucket counts 1 and the total
    // 2.
    a.rounds.add(30ms);
    a.rounds.add(70ms);
    StationStatus& s1 = a.stations[0];
    s1.up = true;
    s1.requests = 10;
    // In the order of the reasons in the page: time-out, CRC, exception, port. Different counts
    // would show a mix-up.
    s1.failures = {1, 2, 3, 0};
    s1.temperatures = Temperatures{253, -15, std::nullopt, 1000};
    // The quarter second shows that fractions are kept: 1800000000.25 in the page, against a plain
    // 1800000000 for station 7.
    s1.lastSuccess = std::chrono::system_clock::from_time_t(1800000000) + 250ms;
    StationStatus& s7 = a.stations[1];
    // Set to false, which is not the same as left unset: a station that is down gets a sample of
    // 0, one not asked yet gets none.
    s7.up = false;
    s7.requests = 4;
    s7.failures = {4, 0, 0, 0};
    s7.lastSuccess = std::chrono::system_clock::from_time_t(1800000000);

    LineConfig yard{"yard", "/dev/ttyB", {}, 1s, {}, {}, {StationConfig{3, "", {}}}};
    LineStatus b = initialStatus(yard);
    b.portError = "port /dev/ttyB not found";
    return {a, b};
}

// The lines that begin with the prefix, in page order, so comparing the result also checks the
// order of samples. Prefixes that end in { keep out longer metric names, and the HELP and TYPE
// lines, which begin with #.
std::vector<std::string> linesOf(const std::string& page, const std::string& prefix) {
    std::vector<std::string> out;
    std::istringstream in(page);
    for (std::string line; std::getline(in, line);) {
        // Searching backwards from position 0 can match only at the start of the line.
        if (line.rfind(prefix, 0) == 0) {
            out.push_back(line);
        }
    }
    return out;
}

TEST(Metrics, TemperaturesOnlyWhereTheModuleGaveThem) {
    const std::string page = renderMetrics(snapshot(), "1.0");
    // Of the four channels two remain: the third has no temperature, and the fourth holds 1000 but
    // is not exported. Station 7 has no reading at all. 253 tenths become 25.3.
    EXPECT_EQ(
        linesOf(page, "tmconsole_temperature_celsius{"),
        (std::vector<std::string>{
            R"(tmconsole_temperature_celsius{line="hall",address="1",station="oven-1",channel="1",sensor="inlet"} 25.3)",
            R"(tmconsole_temperature_celsius{line="hall",address="1",station="oven-1",channel="2"} -1.5)",
        }));
    // A channel in error is left out of the temperatures but is present here with 0, so the two
    // families differ by just that channel. The one not exported is in neither.
    EXPECT_EQ(
        linesOf(page, "tmconsole_sensor_ok{"),
        (std::vector<std::string>{
            R"(tmconsole_sensor_ok{line="hall",address="1",station="oven-1",channel="1",sensor="inlet"} 1)",
            R"(tmconsole_sensor_ok{line="hall",address="1",station="oven-1",channel="2"} 1)",
            R"(tmconsole_sensor_ok{line="hall",address="1",station="oven-1",channel="3",sensor="o\"ut\\let"} 0)",
        }));
}

TEST(Metrics, StationAndLineSeries) {
    const std::string page = renderMetrics(snapshot(), "1.0");
    EXPECT_EQ(linesOf(page, "tmconsole_station_up{"),
              (std::vector<std::string>{
                  R"(tmconsole_station_up{line="hall",address="1",station="oven-1"} 1)",
                  R"(tmconsole_station_up{line="hall",address="7"} 0)",
              }))
        << "yard's station 3, not asked yet, has no sample";
    // The status page, unlike the metrics, does list the station that was not asked yet.
    const std::string status = statusPage(snapshot(), "1.0", std::chrono::system_clock::now());
    EXPECT_NE(status.find("<td>3</td><td></td><td>not yet asked</td>"), std::string::npos)
        << status;
    // A reason that never occurred still has its sample, with 0.
    EXPECT_EQ(
        linesOf(page, "tmconsole_request_failures_total{line=\"hall\",address=\"1\""),
        (std::vector<std::string>{
            R"(tmconsole_request_failures_total{line="hall",address="1",station="oven-1",reason="timeout"} 1)",
            R"(tmconsole_request_failures_total{line="hall",address="1",station="oven-1",reason="crc"} 2)",
            R"(tmconsole_request_failures_total{line="hall",address="1",station="oven-1",reason="exception"} 3)",
            R"(tmconsole_request_failures_total{line="hall",address="1",station="oven-1",reason="port"} 0)",
        }));
    // Station 7 is down but keeps the time of its earlier answer; yard's station never answered
    // and has no sample.
    EXPECT_EQ(
        linesOf(page, "tmconsole_last_success_timestamp_seconds{"),
        (std::vector<std::string>{
            R"(tmconsole_last_success_timestamp_seconds{line="hall",address="1",station="oven-1"} 1800000000.25)",
            R"(tmconsole_last_success_timestamp_seconds{line="hall",address="7"} 1800000000)",
        }));
    EXPECT_EQ(linesOf(page, "tmconsole_line_info{"),
              (std::vector<std::string>{R"(tmconsole_line_info{line="hall",port="/dev/ttyA"} 1)",
                                        R"(tmconsole_line_info{line="yard",port="/dev/ttyB"} 1)"}));
    EXPECT_EQ(linesOf(page, "tmconsole_line_up{"),
              (std::vector<std::string>{R"(tmconsole_line_up{line="hall"} 1)",
                                        R"(tmconsole_line_up{line="yard"} 0)"}));
    EXPECT_EQ(linesOf(page, "tmconsole_rounds_skipped_total{line=\"hall\"}"),
              (std::vector<std::string>{R"(tmconsole_rounds_skipped_total{line="hall"} 2)"}));
    // Buckets are cumulative: of the rounds of 30 ms and 70 ms only the first is within 0.05 s,
    // and +Inf below counts both.
    EXPECT_EQ(linesOf(page, "tmconsole_round_duration_seconds_bucket{line=\"hall\",le=\"0.05\"}"),
              (std::vector<std::string>{
                  R"(tmconsole_round_duration_seconds_bucket{line="hall",le="0.05"} 1)"}));
    EXPECT_EQ(linesOf(page, "tmconsole_round_duration_seconds_bucket{line=\"hall\",le=\"+Inf\"}"),
              (std::vector<std::string>{
                  R"(tmconsole_round_duration_seconds_bucket{line="hall",le="+Inf"} 2)"}));
    EXPECT_EQ(linesOf(page, "tmconsole_build_info"),
              (std::vector<std::string>{R"(tmconsole_build_info{version="1.0"} 1)"}));
}

// What a scrape shows of a reading by its age, against hall's 1 s interval.
TEST(Metrics, AReadingTwoIntervalsOldIsLeftOut) {
    // Any moment will do: the present is handed to dropStale as read plus the age, so the test
    // needs no waiting.
    const std::chrono::steady_clock::time_point read{100s};
    // The limit is twice the interval, 2 s, and belongs to the stale side: 1999999 us is still
    // shown, 2 s exactly is not.
    const std::pair<std::chrono::microseconds, bool> cases[] = {
        {0us, true}, {1999999us, true}, {2s, false}, {1h, false}};
    for (const auto& [age, shown] : cases) {
        // A new snapshot for each age, since dropStale changes the lines it is given.
        std::vector<LineStatus> lines = snapshot();
        lines[0].stations[0].readAt = read;
        dropStale(lines, read + age);
        const std::string page = renderMetrics(lines, "1.0");
        EXPECT_EQ(!linesOf(page, "tmconsole_temperature_celsius{").empty(), shown)
            << age.count() << " us";
        EXPECT_EQ(!linesOf(page, "tmconsole_sensor_ok{").empty(), shown) << age.count() << " us";
        // Both of hall's stations keep their time of last success, whatever the reading's age.
        EXPECT_EQ(linesOf(page, "tmconsole_last_success_timestamp_seconds{").size(), 2U)
            << "when it last answered stays true";
    }
}

// The page as a whole, byte for byte (promtool finds nothing to say of it): each family once,
// in its order, every label escaped. A faster renderer must give this page.
TEST(Metrics, WholePageAsPrometheusReadsIt) {
    std::vector<LineStatus> lines = snapshot();
    lines[0].stations[0].lastModuleId = 4660;
    // Opened as binary so that the bytes are compared as they are stored, line ends included.
    std::ifstream in(METRICS_PAGE, std::ios::binary);
    ASSERT_TRUE(in) << METRICS_PAGE;
    std::ostringstream page;
    page << in.rdbuf();
    EXPECT_EQ(renderMetrics(lines, "1.0", MqttStatus{true, 3}), page.str());
    // Into the memory of an earlier page, longer and shorter: the same page.
    for (const std::size_t earlier : {std::size_t{10}, page.str().size() + 100}) {
        // The old page is all #, so anything left of it would show. Ten bytes must grow to hold
        // the page; a hundred too many must be cut off.
        EXPECT_EQ(renderMetrics(lines, "1.0", MqttStatus{true, 3}, std::string(earlier, '#')),
                  page.str())
            << earlier;
    }
}

// Prometheus's text format escapes a backslash, a quote and a line feed in a label's
// value, and nothing else.
TEST(Metrics, LabelValuesEscaped) {
    // The raw strings on the right hold the escaped text itself, so \n there is a backslash and an
    // n. The last name shows that bytes beyond ASCII pass unchanged.
    const std::pair<const char*, const char*> cases[] = {
        {"oven", R"(station="oven")"},         {"o\"ven", R"(station="o\"ven")"},
        {"C:\\oven", R"(station="C:\\oven")"}, {"two\nlines", R"(station="two\nlines")"},
        {"\"\\\n", R"(station="\"\\\n")"},     {"炉 1", R"(station="炉 1")"},
    };
    for (const auto& [name, label] : cases) {
        LineConfig line{"hall", "/dev/ttyA", {}, 1s, {}, {}, {StationConfig{1, name, {}}}};
        // A station never asked still has a request count of 0, so each page gives one sample. A
        // line feed left unescaped would cut the sample short here and fail the comparison.
        const std::vector<std::string> samples =
            linesOf(renderMetrics({initialStatus(line)}, "1.0"), "tmconsole_requests_total{");
        ASSERT_EQ(samples.size(), 1U) << name;
        EXPECT_EQ(samples[0], std::string(R"(tmconsole_requests_total{line="hall",address="1",)") +
                                  label + "} 0")
            << name;
    }
}

TEST(Metrics, TenthsAsDegrees) {
    // -5 is the case to watch: whole division by ten gives 0 and loses the sign, so -0.5 needs it
    // put back. 0 must keep its decimal too.
    const std::pair<int, const char*> cases[] = {{253, "25.3"}, {-15, "-1.5"},   {-5, "-0.5"},
                                                 {0, "0.0"},    {1000, "100.0"}, {-2047, "-204.7"}};
    for (const auto& [tenths, text] : cases) {
        EXPECT_EQ(tenthsText(tenths), text);
    }
}

// Prometheus's own checker: the format, and its naming and unit rules.
// Line "hall" with a share that two clients used; "yard" has none.
std::vector<LineStatus> withShare() {
    std::vector<LineStatus> lines = snapshot();
    ShareStatus share;
    share.address = "127.0.0.1:1502";
    // Requests are counted by client host and outcome, without the client's port, so several
    // connections from one host add up in one sample.
    share.requests[{"127.0.0.1", "answered"}] = 5;
    share.requests[{"127.0.0.1", "read_only"}] = 1;
    share.requests[{"::1", "no_reply"}] = 2;
    // 20 ms falls within the 0.025 s bucket and 400 ms only within the 0.5 s one.
    share.wait.add(20ms);
    share.wait.add(400ms);
    share.clients = {"127.0.0.1:50312", "[::1]:50400"};
    lines[0].share = share;
    return lines;
}

TEST(Metrics, AShareHasItsRequestsWaitAndClients) {
    const std::string page = renderMetrics(withShare(), "1.0");
    EXPECT_EQ(
        linesOf(page, "tmconsole_share_requests_total{"),
        (std::vector<std::string>{
            R"(tmconsole_share_requests_total{line="hall",client="127.0.0.1",outcome="answered"} 5)",
            R"(tmconsole_share_requests_total{line="hall",client="127.0.0.1",outcome="read_only"} 1)",
            R"(tmconsole_share_requests_total{line="hall",client="::1",outcome="no_reply"} 2)"}));
    EXPECT_EQ(linesOf(page, "tmconsole_share_clients{"),
              std::vector<std::string>{R"(tmconsole_share_clients{line="hall"} 2)"});
    const auto buckets = linesOf(page, "tmconsole_share_wait_seconds_bucket{");
    // One bucket for each bound and one more for +Inf. Checked first because the lines below index
    // into the list.
    ASSERT_EQ(buckets.size(), kRoundBuckets.size() + 1);
    // Cumulative again: by 0.025 s only the 20 ms wait counts, by 0.5 s both do.
    EXPECT_EQ(buckets[1], R"(tmconsole_share_wait_seconds_bucket{line="hall",le="0.025"} 1)");
    EXPECT_EQ(buckets[5], R"(tmconsole_share_wait_seconds_bucket{line="hall",le="0.5"} 2)");
    EXPECT_EQ(renderMetrics(snapshot(), "1.0").find("tmconsole_share"), std::string::npos)
        << "no share, no family";
    const std::string status = statusPage(withShare(), "1.0", std::chrono::system_clock::now());
    EXPECT_NE(status.find("<p>share 127.0.0.1:1502: clients 127.0.0.1:50312, [::1]:50400</p>"),
              std::string::npos)
        << status;
}

TEST(Metrics, PromtoolFindsNothingToSay) {
    const std::string path = testing::TempDir() + "serve-metrics.txt";
    // The stream is a temporary, closed at the end of this statement, so the whole page is in the
    // file before promtool opens it.
    std::ofstream(path) << renderMetrics(withShare(), "1.0");
    // popen gives only standard output, so errors are sent there too. Without promtool on the path
    // the shell's exit status is not 0 and the test fails rather than being skipped.
    FILE* run = popen(("promtool check metrics < " + path + " 2>&1").c_str(), "r");
    ASSERT_NE(run, nullptr);
    std::string said;
    std::array<char, 256> buffer{};
    // Reads to the end before pclose. A line longer than the buffer comes in pieces, which are
    // joined again here.
    while (fgets(buffer.data(), buffer.size(), run) != nullptr) {
        said += buffer.data();
    }
    EXPECT_EQ(pclose(run), 0) << said;
    EXPECT_EQ(said, "");
    std::remove(path.c_str());
}

} // namespace
} // namespace serve
