// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "cli/Links.h"
#include "cli/Output.h"

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace cli {

// Everything the command line asked for, checked: a value that parses here is in
// range. Options may stand before or after the command.
struct Invocation {
    std::string command; // empty with --help or --version alone
    std::vector<std::string> args;
    bool help = false;
    bool version = false;

    std::optional<std::string> port;
    Line line;
    bool parityGiven = false; // find tries every parity unless --parity names one
    std::vector<int> addresses{1};
    std::optional<std::chrono::milliseconds> timeout;
    Format format = Format::Table;
    bool verbose = false;
    // A port that tmctl-serve holds and shares is refused, not gone through.
    bool exclusive = false;

    // set address, set line
    bool restart = false;
    // set line
    std::optional<int> toBaud;
    std::optional<int> toStopBits;
    std::optional<Parity> toParity;
    // apply
    bool withAddress = false;
    // find
    std::vector<std::string> ports;
    std::vector<int> rates;
    bool bothStops = false;
    // scan
    int from = 1;
    int to = kLastStation;
    // watch
    std::chrono::microseconds interval{std::chrono::seconds(1)};
    std::optional<long long> count;
    std::optional<std::string> output;
    // commission
    std::optional<int> first;
    std::optional<int> last;
    int factoryAddress = 1;
    std::optional<Line> setLine;
    // commission, calibrate
    std::optional<std::string> record;
    // calibrate
    std::vector<int> channels; // 0..3, in the order given
    std::optional<int> referenceTenths;
    int samples = 10;
    int maxSpreadTenths = 3;
    // calibrate, restore
    bool dryRun = false;
    // backup, restore
    std::optional<std::string> config;
    std::vector<int> stationList; // --addresses
    bool replacement = false;

    int address() const { return addresses.front(); }
};

// Throws Failure (Usage) with a message that names the offending word.
Invocation parseArguments(const std::vector<std::string>& argv);

// The options that go with every command, laid out for --help, from the same
// declarations that parseArguments reads.
std::string optionsHelp();

// Strict number parsers for command words and files alike; they throw Failure
// (Usage) naming `what`.
int parseInteger(const std::string& text, int min, int max, const std::string& what);
// Degrees with at most one decimal, as tenths: "-1.5" -> -15.
int parseTenths(const std::string& text, int minTenths, int maxTenths, const std::string& what);
std::chrono::microseconds parseSeconds(const std::string& text, const std::string& what);
int parseBaud(const std::string& text, const std::string& what);
int parseStopBits(const std::string& text, const std::string& what);
Parity parseParity(const std::string& text, const std::string& what);
std::vector<std::string> splitList(const std::string& text);
// "1-20,31": stations in the order given, each once.
std::vector<int> parseStationList(const std::string& text, const std::string& what);
// "19200,8E1": a rate and a framing (8 data bits; N, E or O; 1 or 2 stop bits).
Line parseLineSetting(const std::string& text, const std::string& what);

} // namespace cli
