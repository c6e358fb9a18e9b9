// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "serve/http/Metrics.h"

#include <algorithm>
#include <charconv>

namespace serve {

namespace {

// A page of 1,000 stations is some 17,000 samples and 1.1 MB. Each sample's name,
// labels and value go straight into one buffer sized up front, so that a scrape
// allocates next to nothing: a string built for each label set took the allocator's
// lock some 20,000 times a scrape, and whenever a line thread held it, the scrape
// waited for that thread's next turn on a busy CPU.
constexpr std::size_t kBytesPerStation = 1200;
// Four more samples at a station with a valid range.
constexpr std::size_t kBytesPerRangedStation = 600;
// An estimate for a line's own series, mostly histogram buckets. A page that outgrows the
// estimates is still right, as the string grows, but pays for a copy of what is written so far.
constexpr std::size_t kBytesPerLine = 2000;
// For the HELP and TYPE lines, which are written once per family however many lines and stations
// there are.
constexpr std::size_t kBytesOfFamilies = 4096;

// Escapes a label value as the Prometheus text format asks: backslash, double quote and newline
// each get a backslash, and the newline becomes the letter n. The runs between them are copied
// whole: for a"b it appends a, then the escaped quote, then goes round again with b. With nothing
// special left, substr() up to npos takes the rest.
void appendEscaped(std::string& out, std::string_view value) {
    for (;;) {
        const std::size_t special = value.find_first_of("\\\"\n");
        out.append(value.substr(0, special));
        if (special == std::string_view::npos) {
            return;
        }
        out += '\\';
        out += value[special] == '\n' ? 'n' : value[special];
        value.remove_prefix(special + 1);
    }
}

// The largest 64-bit value has 20 digits, so the buffer always suffices and the error code need
// not be looked at.
void appendNumber(std::string& out, std::uint64_t value) {
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    out.append(digits, end);
}

// Writes tenths as a decimal in integer arithmetic, free of floating-point rounding: 235 gives
// 23.5 and -123 gives -12.3.
void appendTenths(std::string& out, int tenths) {
    const int whole = tenths / 10;
    // C++ division truncates toward zero, so the remainder of a negative number is zero or
    // negative: -123 leaves -3, which must lose its sign to become a digit.
    const int tenth = tenths % 10 < 0 ? -(tenths % 10) : tenths % 10;
    // Between -9 and -1 the whole part is 0 and carries no sign, so it is added by hand: without
    // it -5 would read 0.5 instead of -0.5.
    if (tenths < 0 && whole == 0) {
        out += '-';
    }
    char digits[16];
    const auto end = std::to_chars(digits, digits + sizeof digits, whole).ptr;
    out.append(digits, end);
    out += '.';
    out += static_cast<char>('0' + tenth);
}

// One sample, written into the page as its labels are added: the labels of a
// series in a fixed order, empty values left out.
class Sample {
public:
    // labelsFrom_ is where the page ends once the name is written, so a page still of that length
    // has no label yet. It also means that samples cannot be interleaved: one must be finished
    // before the next begins.
    Sample(std::string& out, std::string_view name)
        : out_(out), labelsFrom_(out.size() + name.size()) {
        out_ += name;
    }
    Sample(const Sample&) = delete;
    Sample& operator=(const Sample&) = delete;

    // The first label written opens the brace and later ones follow a comma, so skipping an empty
    // value leaves no stray comma. To Prometheus an empty label is the same as an absent one. Only
    // the value is escaped; the name must already be a valid label name.
    Sample& label(std::string_view name, std::string_view value) {
        if (!value.empty()) {
            out_ += out_.size() == labelsFrom_ ? '{' : ',';
            out_ += name;
            out_ += "=\"";
            appendEscaped(out_, value);
            out_ += '"';
        }
        return *this;
    }
    // The digits lie in a local buffer, which is enough, as the other overload copies them into
    // the page before it returns.
    Sample& label(std::string_view name, std::uint64_t value) {
        char digits[24];
        const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
        return label(name, std::string_view(digits, static_cast<std::size_t>(end - digits)));
    }
    Sample& line(const LineStatus& line) { return label("line", line.name); }
    Sample& station(const LineStatus& line, const StationStatus& station) {
        return this->line(line)
            .label("address", static_cast<std::uint64_t>(station.config.address))
            .label("station", station.config.name);
    }
    // Channels are indexed from 0 but labelled from 1: index 0 is channel="1". The index must be
    // within the station's configured channels.
    Sample& channel(const LineStatus& line, const StationStatus& station, std::size_t index) {
        return this->station(line, station)
            .label("channel", static_cast<std::uint64_t>(index + 1))
            .label("sensor", station.config.channels[index].sensor);
    }

    // Each value() overload and degrees() ends the sample: it closes the labels and writes the
    // line's end. One of them must be called, once, after the last label. String literals such as
    // "1" come to this overload.
    void value(std::string_view text) {
        close();
        out_ += text;
        out_ += '\n';
    }
    void value(std::uint64_t number) {
        close();
        appendNumber(out_, number);
        out_ += '\n';
    }
    // Writes the shortest plain decimal that reads back as the same number, without an exponent,
    // so 1.5 stays 1.5.
    void value(double number) {
        close();
        char digits[64];
        const auto [end, error] =
            std::to_chars(digits, digits + sizeof digits, number, std::chars_format::fixed);
        // A number whose plain form does not fit in 64 characters, such as 1e100 with its 101
        // digits, goes out as NaN, which keeps the line well formed.
        if (error == std::errc()) {
            out_.append(digits, end);
        } else {
            out_ += "NaN";
        }
        out_ += '\n';
    }
    void degrees(int tenths) {
        close();
        appendTenths(out_, tenths);
        out_ += '\n';
    }

private:
    // Closes the brace only if a label opened one: a sample without labels is just its name, a
    // space and its value.
    void close() {
        if (out_.size() != labelsFrom_) {
            out_ += '}';
        }
        out_ += ' ';
    }

    std::string& out_;
    std::size_t labelsFrom_;
};

// The text being built, in a single string. The samples it hands out write to that string through
// a reference, so they must not outlive the page and must be finished before take().
class Page {
public:
    // Clearing keeps the capacity of the string passed in, and reserve() then allocates only when
    // that is less than expected, so a buffer used for an earlier page of similar size is filled
    // again as it is.
    Page(std::string into, std::size_t expected) : out_(std::move(into)) {
        out_.clear();
        out_.reserve(expected);
    }

    // The text format wants all samples of a family together under its header, so callers write
    // this first and then walk through all the lines once per family. The help text is not escaped
    // and must hold no newline or backslash.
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
    Sample sample(std::string_view name) { return Sample(out_, name); }
    // Moves the text out without a copy; the page is not to be written to afterwards.
    std::string take() { return std::move(out_); }

private:
    std::string out_;
};

// Visits the stations in the order of the lines and then of each line's stations, so every family
// lists them in the same order.
template <typename Each> void forEachStation(const std::vector<LineStatus>& lines, Each each) {
    for (const LineStatus& line : lines) {
        for (const StationStatus& station : line.stations) {
            each(line, station);
        }
    }
}

void channelSeries(Page& page, const std::vector<LineStatus>& lines) {
    // Both families below pick their channels through this one walk. A station without
    // temperatures gives no sample in either, and channels not marked as exported are left out.
    const auto forChannels = [&](auto each) {
        forEachStation(lines, [&](const LineStatus& line, const StationStatus& station) {
            if (!station.temperatures) {
                return;
            }
            for (std::size_t i = 0; i < station.config.channels.size(); ++i) {
                if (station.config.channels[i].exported) {
                    // Temperatures and configured channels share one index, so there must be at
                    // least as many temperatures as channels.
                    each(line, station, i, (*station.temperatures)[i]);
                }
            }
        });
    };
    page.family("tmconsole_temperature_celsius", "gauge",
                "Temperature of a channel as the module last reported it.");
    forChannels([&](const LineStatus& line, const StationStatus& station, std::size_t i,
                    const std::optional<int>& tenths) {
        // A channel without a value gets no temperature sample at all, rather than a made-up
        // number.
        if (tenths) {
            page.sample("tmconsole_temperature_celsius").channel(line, station, i).degrees(*tenths);
        }
    });
    page.family("tmconsole_sensor_ok", "gauge",
                "Whether the channel's sensor reads (1) or the module reports it in error (0).");
    forChannels([&](const LineStatus& line, const StationStatus& station, std::size_t i,
                    const std::optional<int>& tenths) {
        // A rejected reading still came from a sensor that reads: its temperature is missing while
        // this stays 1. Only a channel with neither a value nor a rejection gets 0.
        const bool reads = tenths || station.rejected[i];
        page.sample("tmconsole_sensor_ok").channel(line, station, i).value(reads ? "1" : "0");
    });
}

void stationSeries(Page& page, const std::vector<LineStatus>& lines) {
    // A station not asked yet (after a start or a reload) has no sample: a 0
    // there would fire alerts for stations that are fine.
    page.family("tmconsole_station_up", "gauge",
                "Whether the station answered its last request (1) or not (0); absent "
                "until it is first asked.");
    forEachStation(lines, [&](const LineStatus& line, const StationStatus& station) {
        if (station.up) {
            page.sample("tmconsole_station_up")
                .station(line, station)
                .value(*station.up ? "1" : "0");
        }
    });
    page.family("tmconsole_requests_total", "counter", "Requests sent to the station.");
    forEachStation(lines, [&](const LineStatus& line, const StationStatus& station) {
        page.sample("tmconsole_requests_total").station(line, station).value(station.requests);
    });
    page.family("tmconsole_request_failures_total", "counter",
                "Requests to the station that failed, by reason.");
    forEachStation(lines, [&](const LineStatus& line, const StationStatus& station) {
        // Every reason gets its sample, at zero too, so that a counter's first failure shows as a
        // rise from 0 and not as a new series. The values of FailureReason must run from 0 without
        // gaps for the cast to hold.
        for (std::size_t r = 0; r < kFailureReasons; ++r) {
            page.sample("tmconsole_request_failures_total")
                .station(line, station)
                .label("reason", reasonName(static_cast<FailureReason>(r)))
                .value(station.failures[r]);
        }
    });
    // Only where a range is set: elsewhere nothing is ever rejected.
    page.family("tmconsole_readings_rejected_total", "counter",
                "Readings of the channel exported as no value, by reason: out_of_range, "
                "outside the station's valid range.");
    forEachStation(lines, [&](const LineStatus& line, const StationStatus& station) {
        if (!station.config.valid) {
            return;
        }
        // Goes by the configuration and not by the last temperatures, so the counters stay on the
        // page while a station is silent.
        for (std::size_t i = 0; i < station.config.channels.size(); ++i) {
            if (station.config.channels[i].exported) {
                page.sample("tmconsole_readings_rejected_total")
                    .channel(line, station, i)
                    .label("reason", "out_of_range")
                    .value(station.outOfRange[i]);
            }
        }
    });
    page.family("tmconsole_station_info", "gauge",
                "The module last seen at the station, by its ID; a new module_id is a swapped "
                "module.");
    forEachStation(lines, [&](const LineStatus& line, const StationStatus& station) {
        // The station's name is not among these labels: line and address tell which station it is,
        // and module_id is what changes. A station where no module was seen yet has no sample.
        if (station.lastModuleId) {
            page.sample("tmconsole_station_info")
                .line(line)
                .label("address", static_cast<std::uint64_t>(station.config.address))
                .label("module_id", static_cast<std::uint64_t>(*station.lastModuleId))
                .value("1");
        }
    });
    page.family("tmconsole_last_success_timestamp_seconds", "gauge",
                "When the station last answered, in seconds since the epoch.");
    forEachStation(lines, [&](const LineStatus& line, const StationStatus& station) {
        if (station.lastSuccess) {
            // Cut to whole milliseconds first and then divided as a double, so that the fraction
            // survives: 1500 ms gives 1.5.
            const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                station.lastSuccess->time_since_epoch());
            page.sample("tmconsole_last_success_timestamp_seconds")
                .station(line, station)
                .value(static_cast<double>(ms.count()) / 1000);
        }
    });
}

void lineSeries(Page& page, const std::vector<LineStatus>& lines) {
    // The port as a label of its own series, so that a gateway's move changes
    // no other series.
    page.family("tmconsole_line_info", "gauge", "The line's port: a serial device or a gateway.");
    for (const LineStatus& line : lines) {
        page.sample("tmconsole_line_info").line(line).label("port", line.port).value("1");
    }
    page.family("tmconsole_line_up", "gauge", "Whether the line's port is open (1) or not (0).");
    for (const LineStatus& line : lines) {
        page.sample("tmconsole_line_up").line(line).value(line.up ? "1" : "0");
    }
    page.family("tmconsole_rounds_skipped_total", "counter",
                "Rounds that the line could not begin on time and were left out.");
    for (const LineStatus& line : lines) {
        page.sample("tmconsole_rounds_skipped_total").line(line).value(line.roundsSkipped);
    }
    page.family("tmconsole_round_duration_seconds", "histogram",
                "Time a round over the line's stations took.");
    for (const LineStatus& line : lines) {
        // The histogram stores a count per bucket, but Prometheus expects each bucket to include
        // all the smaller ones: stored counts of 2, 3 and 1 go out as 2, 5 and 6. The sum starts
        // again at 0 for each line.
        std::uint64_t cumulative = 0;
        for (std::size_t i = 0; i < kRoundBuckets.size(); ++i) {
            cumulative += line.rounds.buckets[i];
            char bound[32];
            // The bound in its shortest decimal form, so that 0.5 is labelled le="0.5" and the
            // label stays the same from scrape to scrape.
            const auto end = std::to_chars(bound, bound + sizeof bound, kRoundBuckets[i],
                                           std::chars_format::fixed)
                                 .ptr;
            page.sample("tmconsole_round_duration_seconds_bucket")
                .line(line)
                .label("le", std::string_view(bound, static_cast<std::size_t>(end - bound)))
                .value(cumulative);
        }
        // The +Inf bucket takes the total count and not the running sum, so it also covers rounds
        // longer than the last bound, and it equals the _count sample below, as the format
        // requires.
        page.sample("tmconsole_round_duration_seconds_bucket")
            .line(line)
            .label("le", "+Inf")
            .value(line.rounds.count);
        page.sample("tmconsole_round_duration_seconds_sum")
            .line(line)
            .value(line.rounds.sumSeconds);
        page.sample("tmconsole_round_duration_seconds_count").line(line).value(line.rounds.count);
    }
}

// Only for lines with a share, so that a page without one is as before.
void shareSeries(Page& page, const std::vector<LineStatus>& lines) {
    // The headers are written before the loops over the lines, so the check must come first; a
    // line without a share is then skipped in each family.
    const bool any = std::any_of(lines.begin(), lines.end(),
                                 [](const LineStatus& line) { return line.share.has_value(); });
    if (!any) {
        return;
    }
    page.family("tmconsole_share_requests_total", "counter",
                "Requests of other masters through the line's share, by client address and "
                "outcome.");
    for (const LineStatus& line : lines) {
        if (line.share) {
            // The map's key is a pair, the client first and the outcome second, so each
            // combination seen becomes a series of its own.
            for (const auto& [key, count] : line.share->requests) {
                page.sample("tmconsole_share_requests_total")
                    .line(line)
                    .label("client", key.first)
                    .label("outcome", key.second)
                    .value(count);
            }
        }
    }
    page.family("tmconsole_share_clients", "gauge", "Clients connected to the line's share.");
    for (const LineStatus& line : lines) {
        if (line.share) {
            // The cast picks the overload for integers whatever type size() has on the platform.
            page.sample("tmconsole_share_clients")
                .line(line)
                .value(static_cast<std::uint64_t>(line.share->clients.size()));
        }
    }
    page.family("tmconsole_share_wait_seconds", "histogram",
                "Time a request through the share waited for its turn on the line.");
    for (const LineStatus& line : lines) {
        if (!line.share) {
            continue;
        }
        // Written like the round durations and over the same bounds, kRoundBuckets: running sums
        // for the buckets, then +Inf from the total count.
        const RoundHistogram& wait = line.share->wait;
        std::uint64_t cumulative = 0;
        for (std::size_t i = 0; i < kRoundBuckets.size(); ++i) {
            cumulative += wait.buckets[i];
            char bound[32];
            const auto end = std::to_chars(bound, bound + sizeof bound, kRoundBuckets[i],
                                           std::chars_format::fixed)
                                 .ptr;
            page.sample("tmconsole_share_wait_seconds_bucket")
                .line(line)
                .label("le", std::string_view(bound, static_cast<std::size_t>(end - bound)))
                .value(cumulative);
        }
        page.sample("tmconsole_share_wait_seconds_bucket")
            .line(line)
            .label("le", "+Inf")
            .value(wait.count);
        page.sample("tmconsole_share_wait_seconds_sum").line(line).value(wait.sumSeconds);
        page.sample("tmconsole_share_wait_seconds_count").line(line).value(wait.count);
    }
}

} // namespace

// Uses the page's own formatting, so a temperature shown elsewhere reads the same as in the
// metrics.
std::string tenthsText(int tenths) {
    std::string text;
    appendTenths(text, tenths);
    return text;
}

// Counts the stations to size the buffer, then writes the families group by group into the memory
// of `into`, whose old content is dropped. Nothing here locks, so the lines must not change while
// the page is written.
std::string renderMetrics(const std::vector<LineStatus>& lines, std::string_view version,
                          const std::optional<MqttStatus>& mqtt, std::string into) {
    std::size_t stations = 0;
    std::size_t ranged = 0;
    for (const LineStatus& line : lines) {
        stations += line.stations.size();
        ranged += static_cast<std::size_t>(
            std::count_if(line.stations.begin(), line.stations.end(),
                          [](const StationStatus& s) { return s.config.valid.has_value(); }));
    }
    // For 1,000 stations on two lines, none with a range: 4,096 + 2 * 2,000 + 1,000 * 1,200 =
    // 1,208,096 bytes. If every station had a range, 600,000 more.
    Page page(std::move(into), kBytesOfFamilies + lines.size() * kBytesPerLine +
                                   stations * kBytesPerStation + ranged * kBytesPerRangedStation);
    channelSeries(page, lines);
    stationSeries(page, lines);
    lineSeries(page, lines);
    shareSeries(page, lines);
    // Without an MQTT status both families are missing altogether, headers included, so that no 0
    // suggests a lost connection where none is reported.
    if (mqtt) {
        page.family("tmconsole_mqtt_connected", "gauge",
                    "Whether the service is connected to its MQTT broker (1) or not (0).");
        page.sample("tmconsole_mqtt_connected").value(mqtt->connected ? "1" : "0");
        page.family("tmconsole_mqtt_publish_failures_total", "counter",
                    "Station states not handed to the MQTT broker: not connected, the send "
                    "queue full, or refused by the client library.");
        page.sample("tmconsole_mqtt_publish_failures_total").value(mqtt->publishFailures);
    }
    page.family("tmconsole_build_info", "gauge", "The version of tmctl-serve, as a label.");
    // The value is a constant 1; the information is in the label, as with the other info series.
    // An empty version would leave the label out.
    page.sample("tmconsole_build_info").label("version", version).value("1");
    return page.take();
}

} // namespace serve
