#include "serve/Metrics.h"

#include <charconv>
#include <cstdio>

namespace serve {

namespace {

std::string escaped(std::string_view value) {
    std::string out;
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
    return out;
}

std::string number(double value) {
    char text[64];
    const auto [end, error] =
        std::to_chars(text, text + sizeof text, value, std::chars_format::fixed);
    return error == std::errc() ? std::string(text, end) : std::string("NaN");
}

// The labels of a series, in a fixed order; empty values are left out.
class Labels {
public:
    Labels& add(std::string_view name, std::string_view value) {
        if (!value.empty()) {
            if (!text_.empty()) {
                text_ += ',';
            }
            text_.append(name);
            text_ += "=\"";
            text_ += escaped(value);
            text_ += '"';
        }
        return *this;
    }
    const std::string& text() const { return text_; }

private:
    std::string text_;
};

Labels lineLabels(const LineStatus& line) {
    Labels labels;
    labels.add("line", line.name);
    return labels;
}

Labels stationLabels(const LineStatus& line, const StationStatus& station) {
    Labels labels = lineLabels(line);
    labels.add("address", std::to_string(station.config.address))
        .add("station", station.config.name);
    return labels;
}

class Page {
public:
    void family(std::string_view name, std::string_view type, std::string_view help) {
        out_ += "# HELP " + std::string(name) + " " + std::string(help) + "\n# TYPE " +
                std::string(name) + " " + std::string(type) + "\n";
    }
    // Appended piece by piece: a page of 100 stations is some 1,500 of these.
    void sample(std::string_view name, const Labels& labels, const std::string& value) {
        out_.append(name);
        if (!labels.text().empty()) {
            out_ += '{';
            out_ += labels.text();
            out_ += '}';
        }
        out_ += ' ';
        out_ += value;
        out_ += '\n';
    }
    std::string take() { return std::move(out_); }

private:
    std::string out_;
};

template <typename Each> void forStations(const std::vector<LineStatus>& lines, Each each) {
    for (const LineStatus& line : lines) {
        for (const StationStatus& station : line.stations) {
            each(line, station);
        }
    }
}

void channelSeries(Page& page, const std::vector<LineStatus>& lines) {
    const auto forChannels = [&](auto each) {
        forStations(lines, [&](const LineStatus& line, const StationStatus& station) {
            if (!station.temperatures) {
                return;
            }
            for (std::size_t i = 0; i < station.config.channels.size(); ++i) {
                const ChannelExport& channel = station.config.channels[i];
                if (!channel.exported) {
                    continue;
                }
                Labels labels = stationLabels(line, station);
                labels.add("channel", std::to_string(i + 1)).add("sensor", channel.sensor);
                each(labels, (*station.temperatures)[i]);
            }
        });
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

void stationSeries(Page& page, const std::vector<LineStatus>& lines) {
    // A station not asked yet (after a start or a reload) has no sample: a 0
    // there would fire alerts for stations that are fine.
    page.family("tmconsole_station_up", "gauge",
                "Whether the station answered its last request (1) or not (0); absent "
                "until it is first asked.");
    forStations(lines, [&](const LineStatus& line, const StationStatus& station) {
        if (station.up) {
            page.sample("tmconsole_station_up", stationLabels(line, station),
                        *station.up ? "1" : "0");
        }
    });
    page.family("tmconsole_requests_total", "counter", "Requests sent to the station.");
    forStations(lines, [&](const LineStatus& line, const StationStatus& station) {
        page.sample("tmconsole_requests_total", stationLabels(line, station),
                    std::to_string(station.requests));
    });
    page.family("tmconsole_request_failures_total", "counter",
                "Requests to the station that failed, by reason.");
    forStations(lines, [&](const LineStatus& line, const StationStatus& station) {
        for (std::size_t r = 0; r < kFailureReasons; ++r) {
            Labels labels = stationLabels(line, station);
            labels.add("reason", reasonName(static_cast<FailureReason>(r)));
            page.sample("tmconsole_request_failures_total", labels,
                        std::to_string(station.failures[r]));
        }
    });
    page.family("tmconsole_last_success_timestamp_seconds", "gauge",
                "When the station last answered, in seconds since the epoch.");
    forStations(lines, [&](const LineStatus& line, const StationStatus& station) {
        if (station.lastSuccess) {
            const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                station.lastSuccess->time_since_epoch());
            page.sample("tmconsole_last_success_timestamp_seconds", stationLabels(line, station),
                        number(static_cast<double>(ms.count()) / 1000));
        }
    });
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
        page.sample("tmconsole_rounds_skipped_total", lineLabels(line),
                    std::to_string(line.roundsSkipped));
    }
    page.family("tmconsole_round_duration_seconds", "histogram",
                "Time a round over the line's stations took.");
    for (const LineStatus& line : lines) {
        std::uint64_t cumulative = 0;
        for (std::size_t i = 0; i < kRoundBuckets.size(); ++i) {
            cumulative += line.rounds.buckets[i];
            Labels labels = lineLabels(line);
            labels.add("le", number(kRoundBuckets[i]));
            page.sample("tmconsole_round_duration_seconds_bucket", labels,
                        std::to_string(cumulative));
        }
        Labels all = lineLabels(line);
        all.add("le", "+Inf");
        page.sample("tmconsole_round_duration_seconds_bucket", all,
                    std::to_string(line.rounds.count));
        page.sample("tmconsole_round_duration_seconds_sum", lineLabels(line),
                    number(line.rounds.sumSeconds));
        page.sample("tmconsole_round_duration_seconds_count", lineLabels(line),
                    std::to_string(line.rounds.count));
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
    Page page;
    channelSeries(page, lines);
    stationSeries(page, lines);
    lineSeries(page, lines);
    if (mqtt) {
        page.family("tmconsole_mqtt_connected", "gauge",
                    "Whether the service is connected to its MQTT broker (1) or not (0).");
        page.sample("tmconsole_mqtt_connected", Labels(), mqtt->connected ? "1" : "0");
        page.family("tmconsole_mqtt_publish_failures_total", "counter",
                    "Station states not handed to the MQTT broker: not connected, the send "
                    "queue full, or refused by the client library.");
        page.sample("tmconsole_mqtt_publish_failures_total", Labels(),
                    std::to_string(mqtt->publishFailures));
    }
    page.family("tmconsole_build_info", "gauge", "The version of tmctl-serve, as a label.");
    page.sample("tmconsole_build_info", Labels().add("version", version), "1");
    return page.take();
}

} // namespace serve
