// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "modulesim/ModuleSimulator.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

// The load rig: 8 lines of 125 virtual modules (1,000 stations) on pseudo-terminals
// and behind the virtual module's gateway faces, every reading a sawtooth the rig can
// recompute, the faults it is told to inject, and a tally of what the lines were asked.
namespace plant {

using Steady = std::chrono::steady_clock;
using Wall = std::chrono::system_clock;

inline constexpr int kStationsPerLine = 125;

enum class Face { Pty, ModbusTcp, RtuOverTcp };

struct LineSpec {
    std::string name;
    Face face;
    int baud;
    std::chrono::milliseconds interval;
};

// Two lines of each face and rate: pseudo-terminals (four), Modbus TCP and RTU over
// TCP, at 9600 every `slow` and at 115200 every `fast`.
std::vector<LineSpec> plantLines(std::chrono::milliseconds slow, std::chrono::milliseconds fast);

// The time a read of the four temperatures holds `baud`'s line (request, reply, gaps).
std::chrono::duration<double, std::milli> requestTime(int baud);

class Plant {
public:
    // The pseudo-terminals' links go into `dir`.
    Plant(std::vector<LineSpec> lines, std::string dir);
    ~Plant();
    Plant(const Plant&) = delete;
    Plant& operator=(const Plant&) = delete;

    // False, with `error` set, when a line cannot be brought up.
    bool start(std::string& error);
    const std::vector<LineSpec>& lines() const { return specs_; }
    // What tmctl-serve's `port` names for the line.
    std::string port(int line) const;

    // The instant each reading is recomputed from, on either clock.
    Steady::time_point toSteady(Wall::time_point wall) const;

    // Whether the station's channel held `tenths` at some moment in [from, to], and
    // whether the channel was in its error mark for the whole of it.
    bool held(int line, int address, int channel, int tenths, Steady::time_point from,
              Steady::time_point to) const;
    bool inErrorMark(int line, int address, int channel, Steady::time_point from,
                     Steady::time_point to) const;

    // Faults.
    void setStationFault(int line, int address, std::optional<modulesim::Fault> fault);
    void setErrorMark(int line, int address, int channel, bool on);
    void vanish(int line);
    bool comeBack(int line, std::string& error);
    void dropClients(int line);

    // The last time the station was asked while its fault kept it from answering, and
    // when the line's device last vanished: a reading from before then is stale.
    std::optional<Steady::time_point> lastUnanswered(int line, int address) const;
    std::optional<Steady::time_point> vanishedAt(int line) const;

    // Temperature reads the modules heard, all lines or one.
    std::uint64_t reads() const;
    std::uint64_t reads(int line) const;
    // When each round began (station 1 asked), for the line's cadence.
    std::vector<Steady::time_point> roundStarts(int line) const;
    // Temperature reads of one station, per whole second since the origin.
    std::uint32_t readsInSeconds(int line, int address, std::int64_t from, std::int64_t to) const;
    std::int64_t secondOf(Steady::time_point t) const;

private:
    struct Line;
    modulesim::SimulatorOptions optionsOf(int line);
    void heard(int line, const modulesim::Bytes& frame);

    std::vector<LineSpec> specs_;
    std::string dir_;
    Steady::time_point origin_;
    Wall::time_point wallOrigin_;
    std::vector<std::unique_ptr<Line>> lines_;
};

} // namespace plant
