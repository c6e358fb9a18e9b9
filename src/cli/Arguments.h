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

} // namespace cli
