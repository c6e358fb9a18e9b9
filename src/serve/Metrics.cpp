#include "serve/Metrics.h"

#include <charconv>
#include <cstdio>

namespace serve {

namespace {

// A page of 1,000 stations is some 17,000 samples and 1.1 MB: a scrape must not
// build a string for each, so everything is appended to one buffer sized up front.
constexpr std::size_t kBytesPerStation = 1200;
constexpr std::size_t kBytesPerLine = 2000;
constexpr std::size_t kBytesOfFamilies = 4096;

void appendEscaped(std::string& out, std::string_view value) {
    for (const char c : value) {
        if (c == '\\' || c == '"') {
            out += '\\';
            out += c;
        } else if (c == '\n') {
            out += "\\n";
        } else {
            out += c;
        }
    }
}

// The labels of a series, in a fixed order; empty values are left out.
class Labels {
public:
    Labels() = default;
    explicit Labels(std::string text) : text_(std::move(text)) {}
    Labels& add(std::string_view name, std::string_view value) {
        if (!value.empty()) {
            if (!text_.empty()) {
                text_ += ',';
            }
            text_.append(name);
            text_ += "=\"";
            appendEscaped(text_, value);
            text_ += '"';
        }
        return *this;
    }
    Labels& add(std::string_view name, std::uint64_t value) {
        char digits[24];
        const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
        return add(name, std::string_view(digits, static_cast<std::size_t>(end - digits)));
    }
    const std::string& text() const { return text_; }

private:
    std::string text_;
};

class Page {
public:
    explicit Page(std::size_t expected) { out_.reserve(expected); }

    void family(std::string_view name, std::string_view type, std::string_view help) {
        out_ += "# HELP ";
        out_ += name;
        out_ += ' ';
        out_ += help;
        out_ += "\n# TYPE ";
        out_ += name;
        out_ += ' ';
        out_ += type;
        out_ += '\n';
    }
    void sample(std::string_view name, const Labels& labels, std::string_view value) {
        begin(name, labels);
        out_ += value;
        out_ += '\n';
    }
    void sample(std::string_view name, const Labels& labels, std::uint64_t value) {
        begin(name, labels);
        char digits[24];
        const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
        out_.append(digits, end);
        out_ += '\n';
    }
    void sample(std::string_view name, const Labels& labels, double value) {
        begin(name, labels);
        char digits[64];
        const auto [end, error] =
            std::to_chars(digits, digits + sizeof digits, value, std::chars_format::fixed);
        if (error == std::errc()) {
            out_.append(digits, end);
        } else {
            out_ += "NaN";
        }
        out_ += '\n';
    }
    std::string take() { return std::move(out_); }

private:
    void begin(std::string_view name, const Labels& labels) {
        out_ += name;
        if (!labels.text().empty()) {
            out_ += '{';
            out_ += labels.text();
            out_ += '}';
        }
        out_ += ' ';
    }

    std::string out_;
};

Labels lineLabels(const LineStatus& line) {
    Labels labels;
    labels.add("line", line.name);
    return labels;
}

// Each station's and each exported channel's labels, made once a scrape: each
// is used in several families.
struct StationLabels {
    const LineStatus* line;
    const StationStatus* station;
    Labels labels;
    std::vector<Labels> channels; // by channel; empty for channels not exported
};

std::vector<StationLabels> labelsOf(const std::vector<LineStatus>& lines) {
    std::vector<StationLabels> out;
    for (const LineStatus& line : lines) {
        for (const StationStatus& station : line.stations) {
            Labels labels = lineLabels(line);
            labels.add("address", static_cast<std::uint64_t>(station.config.address))
                .add("station", station.config.name);
            std::vector<Labels> channels(station.config.channels.size());
            for (std::size_t i = 0; i < channels.size(); ++i) {
                const ChannelExport& channel = station.config.channels[i];
                if (channel.exported) {
                    channels[i] = Labels(labels.text());
                    channels[i].add("channel", i + 1).add("sensor", channel.sensor);
                }
            }
            out.push_back({&line, &station, std::move(labels), std::move(channels)});
        }
    }
    return out;
}

void channelSeries(Page& page, const std::vector<StationLabels>& stations) {
    const auto forChannels = [&](auto each) {
        for (const StationLabels& s : stations) {
            if (!s.station->temperatures) {
                continue;
            }
            for (std::size_t i = 0; i < s.channels.size(); ++i) {
                if (s.station->config.channels[i].exported) {
                    each(s.channels[i], (*s.station->temperatures)[i]);
                }
            }
        }
    };
    page.family("tmconsole_temperature_celsius", "gauge",
                "Temperature of a channel as the module last reported it.");
    forChannels([&](const Labels& labels, const std::optional<int>& tenths) {
        if (tenths) {
            page.sample("tmconsole_temperature_celsius", labels, tenthsText(*tenths));
        }
    });
    page.family("tmconsole_sensor_ok", "gauge",
                "Whether the channel's sensor reads (1) or the module reports it in error (0).");
    forChannels([&](const Labels& labels, const std::optional<int>& tenths) {
        page.sample("tmconsole_sensor_ok", labels, tenths ? "1" : "0");
    });
}

void stationSeries(Page& page, const std::vector<StationLabels>& stations) {
    // A station not asked yet (after a start or a reload) has no sample: a 0
    // there would fire alerts for stations that are fine.
    page.family("tmconsole_station_up", "gauge",
                "Whether the station answered its last request (1) or not (0); absent "
                "until it is first asked.");
    for (const StationLabels& s : stations) {
        if (s.station->up) {
            page.sample("tmconsole_station_up", s.labels, *s.station->up ? "1" : "0");
        }
    }
    page.family("tmconsole_requests_total", "counter", "Requests sent to the station.");
    for (const StationLabels& s : stations) {
        page.sample("tmconsole_requests_total", s.labels, s.station->requests);
    }
    page.family("tmconsole_request_failures_total", "counter",
                "Requests to the station that failed, by reason.");
    for (const StationLabels& s : stations) {
        for (std::size_t r = 0; r < kFailureReasons; ++r) {
            Labels labels(s.labels.text());
            labels.add("reason", reasonName(static_cast<FailureReason>(r)));
            page.sample("tmconsole_request_failures_total", labels, s.station->failures[r]);
        }
    }
    page.family("tmconsole_station_info", "gauge",
                "The module last seen at the station, by its ID; a new module_id is a swapped "
                "module.");
    for (const StationLabels& s : stations) {
        if (s.station->lastModuleId) {
            Labels labels = lineLabels(*s.line);
            labels.add("address", static_cast<std::uint64_t>(s.station->config.address))
                .add("module_id", static_cast<std::uint64_t>(*s.station->lastModuleId));
            page.sample("tmconsole_station_info", labels, "1");
        }
    }
    page.family("tmconsole_last_success_timestamp_seconds", "gauge",
                "When the station last answered, in seconds since the epoch.");
    for (const StationLabels& s : stations) {
        if (s.station->lastSuccess) {
            const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                s.station->lastSuccess->time_since_epoch());
            page.sample("tmconsole_last_success_timestamp_seconds", s.labels,
                        static_cast<double>(ms.count()) / 1000);
        }
    }
}

void lineSeries(Page& page, const std::vector<LineStatus>& lines) {
    // The port as a label of its own series, so that a gateway's move changes
    // no other series.
    page.family("tmconsole_line_info", "gauge", "The line's port: a serial device or a gateway.");
    for (const LineStatus& line : lines) {
        Labels labels = lineLabels(line);
        labels.add("port", line.port);
        page.sample("tmconsole_line_info", labels, "1");
    }
    page.family("tmconsole_line_up", "gauge", "Whether the line's port is open (1) or not (0).");
    for (const LineStatus& line : lines) {
        page.sample("tmconsole_line_up", lineLabels(line), line.up ? "1" : "0");
    }
    page.family("tmconsole_rounds_skipped_total", "counter",
                "Rounds that the line could not begin on time and were left out.");
    for (const LineStatus& line : lines) {
        page.sample("tmconsole_rounds_skipped_total", lineLabels(line), line.roundsSkipped);
    }
    page.family("tmconsole_round_duration_seconds", "histogram",
                "Time a round over the line's stations took.");
    for (const LineStatus& line : lines) {
        std::uint64_t cumulative = 0;
        for (std::size_t i = 0; i < kRoundBuckets.size(); ++i) {
            cumulative += line.rounds.buckets[i];
            char bound[32];
            const auto end = std::to_chars(bound, bound + sizeof bound, kRoundBuckets[i],
                                           std::chars_format::fixed)
                                 .ptr;
            Labels labels = lineLabels(line);
            labels.add("le", std::string_view(bound, static_cast<std::size_t>(end - bound)));
            page.sample("tmconsole_round_duration_seconds_bucket", labels, cumulative);
        }
        Labels all = lineLabels(line);
        all.add("le", "+Inf");
        page.sample("tmconsole_round_duration_seconds_bucket", all, line.rounds.count);
        page.sample("tmconsole_round_duration_seconds_sum", lineLabels(line),
                    line.rounds.sumSeconds);
        page.sample("tmconsole_round_duration_seconds_count", lineLabels(line), line.rounds.count);
    }
}

} // namespace

std::string tenthsText(int tenths) {
    const int whole = tenths / 10;
    const int tenth = tenths % 10 < 0 ? -(tenths % 10) : tenths % 10;
    return (tenths < 0 && whole == 0 ? "-" : "") + std::to_string(whole) + "." +
           std::to_string(tenth);
}

std::string renderMetrics(const std::vector<LineStatus>& lines, std::string_view version,
                          const std::optional<MqttStatus>& mqtt) {
    const std::vector<StationLabels> stations = labelsOf(lines);
    Page page(kBytesOfFamilies + lines.size() * kBytesPerLine + stations.size() * kBytesPerStation);
    channelSeries(page, stations);
    stationSeries(page, stations);
    lineSeries(page, lines);
    if (mqtt) {
        page.family("tmconsole_mqtt_connected", "gauge",
                    "Whether the service is connected to its MQTT broker (1) or not (0).");
        page.sample("tmconsole_mqtt_connected", Labels(), mqtt->connected ? "1" : "0");
        page.family("tmconsole_mqtt_publish_failures_total", "counter",
                    "Station states not handed to the MQTT broker: not connected, the send "
                    "queue full, or refused by the client library.");
        page.sample("tmconsole_mqtt_publish_failures_total", Labels(), mqtt->publishFailures);
    }
    page.family("tmconsole_build_info", "gauge", "The version of tmctl-serve, as a label.");
    page.sample("tmconsole_build_info", Labels().add("version", version), "1");
    return page.take();
}

} // namespace serve
