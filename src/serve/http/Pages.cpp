// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "serve/http/Pages.h"

#include "serve/http/Metrics.h"

#include <cstdio>

namespace serve {

namespace {

// Answers an HTTP request from data handed in: route checks the method, then the path, and returns
// the metrics text, the status page or a short error. The page grows as one string, with a table
// for each line whose rows come from stationRow. Names and error texts pass through html, which
// looks at each character once, so an ampersand it has just written is not escaped again. Nothing
// is kept between calls, and one `now` serves all the ages on a page.
std::string html(std::string_view text) {
    std::string out;
    for (const char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

std::string age(std::chrono::system_clock::time_point then,
                std::chrono::system_clock::time_point now) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f s ago",
                  std::chrono::duration<double>(now - then).count());
    return text;
}

std::string stationRow(const StationStatus& station, std::chrono::system_clock::time_point now) {
    // `up` has three states: holding true is "up", holding false is "down", and empty is "not yet
    // asked"; value_or alone could not tell the last two apart.
    std::string row = "<tr><td>" + std::to_string(station.config.address) + "</td><td>" +
                      html(station.config.name) + "</td><td>" +
                      (station.up.value_or(false) ? "up"
                       : station.up               ? "down"
                                                  : "not yet asked") +
                      "</td>";
    for (std::size_t i = 0; i < station.config.channels.size(); ++i) {
        const ChannelExport& channel = station.config.channels[i];
        std::string cell;
        // The cell stays empty, but is still added, for a channel that is not exported or a
        // station without temperatures, so that later channels keep their columns. `temperatures`
        // and `rejected` are indexed like the channels and must be as long.
        if (channel.exported && station.temperatures) {
            const auto& tenths = (*station.temperatures)[i];
            // 253 tenths give 25.3 and the degree sign's entity, which is markup already, so only
            // the sensor name goes through html.
            cell = tenths                ? tenthsText(*tenths) + " &#8451;"
                   : station.rejected[i] ? "out of the valid range"
                                         : "sensor error";
            if (!channel.sensor.empty()) {
                cell = html(channel.sensor) + ": " + cell;
            }
        }
        row += "<td>" + cell + "</td>";
    }
    row += "<td>" + (station.lastSuccess ? age(*station.lastSuccess, now) : std::string()) +
           "</td><td>" + html(station.lastError) + "</td></tr>\n";
    return row;
}

} // namespace

std::string statusPage(const std::vector<LineStatus>& lines, std::string_view version,
                       std::chrono::system_clock::time_point now,
                       const std::optional<MqttStatus>& mqtt) {
    std::string page = "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\">"
                       "<title>tmctl-serve</title></head><body>\n<h1>tmctl-serve " +
                       html(version) + "</h1>\n<p><a href=\"/metrics\">/metrics</a></p>\n";
    for (const LineStatus& line : lines) {
        // The header has four channel columns and stationRow writes one cell per configured
        // channel, so the two line up when a station has four.
        page += "<h2>" + html(line.name) + " &mdash; " + html(line.port) + ": " +
                (line.up ? std::string("open") : "down " + html(line.portError)) +
                "</h2>\n<table border=\"1\"><tr><th>address</th><th>station</th><th>state</th>"
                "<th>1</th><th>2</th><th>3</th><th>4</th><th>last answer</th><th>last "
                "error</th></tr>\n";
        for (const StationStatus& station : line.stations) {
            page += stationRow(station, now);
        }
        page += "</table>\n";
        if (line.share) {
            std::string clients;
            for (const std::string& client : line.share->clients) {
                // The separator depends on what is already joined: "a" and "b" give "a, b".
                clients += (clients.empty() ? "" : ", ") + html(client);
            }
            page += "<p>share " + html(line.share->address) + ": " +
                    (clients.empty() ? std::string("no client") : "clients " + clients) + "</p>\n";
        }
    }
    if (mqtt) {
        page += "<h2>MQTT &mdash; " + html(mqtt->broker) + ": " +
                (mqtt->connected ? "connected" : "not connected") +
                (mqtt->since ? " since " + age(*mqtt->since, now) : std::string()) +
                "</h2>\n<p>last error: " +
                (mqtt->lastError.empty() ? std::string("none") : html(mqtt->lastError)) + "</p>\n";
    }
    return page + "</body></html>\n";
}

HttpResponse route(std::string_view method, std::string_view path,
                   const std::vector<LineStatus>& lines, std::string_view version,
                   std::chrono::system_clock::time_point now, const std::optional<MqttStatus>& mqtt,
                   std::string into) {
    constexpr const char* kText = "text/plain; charset=utf-8";
    // Tested before the path, so a POST to an unknown path gets 405, not 404. HEAD gets the same
    // body as GET here.
    if (method != "GET" && method != "HEAD") {
        return {405, kText, "method not allowed: GET or HEAD\n"};
    }
    if (path == "/metrics") {
        // Moved, not copied, so that the room `into` has already allocated reaches renderMetrics.
        return {200, kMetricsContentType, renderMetrics(lines, version, mqtt, std::move(into))};
    }
    if (path == "/") {
        return {200, "text/html; charset=utf-8", statusPage(lines, version, now, mqtt)};
    }
    return {404, kText, "not found: /metrics or /\n"};
}

} // namespace serve
