// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "Plant.h"

#include "support/ModbusLine.h"

#include <algorithm>
#include <cmath>

namespace plant {

namespace {

constexpr int kSpanTenths = 600;
constexpr std::uint16_t kTemperatureRegister = 0x0028;

int baudIndex(int baud) {
    const auto it = std::find(modulesim::kBaudRates.begin(), modulesim::kBaudRates.end(), baud);
    return static_cast<int>(it - modulesim::kBaudRates.begin());
}

// Each station and channel its own base and rate: one to three tenths a second, a
// little more on each further line, so that no two neighbours move alike.
int baseTenths(int address, int channel) {
    return 150 + 50 * channel + address % 10;
}

// A channel's error mark: the module reads no sensor there, until the base comes back.
void markOn(modulesim::ModuleSimulator& sim, int address, int channel, bool on) {
    sim.setBaseTemperature(
        channel,
        on ? std::nullopt
           : std::optional<std::int16_t>(static_cast<std::int16_t>(baseTenths(address, channel))),
        static_cast<std::size_t>(address - 1));
}

double rateTenthsPerMinute(int line, int address, int channel) {
    return 60.0 * (1 + (address + channel) % 3) + 6.0 * line;
}

std::chrono::microseconds sinceOrigin(Steady::time_point origin, Steady::time_point t) {
    return std::chrono::duration_cast<std::chrono::microseconds>(t - origin);
}

} // namespace

std::vector<LineSpec> plantLines(std::chrono::milliseconds slow, std::chrono::milliseconds fast) {
    return {{"pty-a", Face::Pty, 9600, slow},        {"pty-b", Face::Pty, 115200, fast},
            {"pty-c", Face::Pty, 9600, slow},        {"pty-d", Face::Pty, 115200, fast},
            {"tcp-a", Face::ModbusTcp, 9600, slow},  {"tcp-b", Face::ModbusTcp, 115200, fast},
            {"rtu-a", Face::RtuOverTcp, 9600, slow}, {"rtu-b", Face::RtuOverTcp, 115200, fast}};
}

std::chrono::duration<double, std::milli> requestTime(int baud) {
    return TransactionOnLine(8, 13, baud);
}

struct Plant::Line {
    std::unique_ptr<modulesim::ModuleSimulator> sim;
    std::uint16_t tcpPort = 0;
    mutable std::mutex mutex;
    std::uint64_t reads = 0;
    std::vector<Steady::time_point> roundStarts;
    // Per station: its own fault, when it was last asked under it, reads per second.
    std::array<std::optional<modulesim::Fault>, kStationsPerLine + 1> faulted{};
    std::array<std::optional<Steady::time_point>, kStationsPerLine + 1> unanswered;
    std::vector<std::vector<std::uint16_t>> readsPerSecond =
        std::vector<std::vector<std::uint16_t>>(kStationsPerLine + 1);
    std::optional<Steady::time_point> vanished;
    // (address, channel, from, to): the channel's error marks.
    struct Mark {
        int address;
        int channel;
        Steady::time_point from;
        std::optional<Steady::time_point> to;
    };
    std::vector<Mark> marks;
};

Plant::Plant(std::vector<LineSpec> lines, std::string dir)
    : specs_(std::move(lines)), dir_(std::move(dir)), origin_(Steady::now()),
      wallOrigin_(Wall::now()) {
    for (std::size_t i = 0; i < specs_.size(); ++i) {
        lines_.push_back(std::make_unique<Line>());
    }
}

Plant::~Plant() {
    for (auto& line : lines_) {
        line->sim.reset();
    }
}

modulesim::SimulatorOptions Plant::optionsOf(int line) {
    const LineSpec& spec = specs_[static_cast<std::size_t>(line)];
    modulesim::SimulatorOptions options;
    options.origin = origin_;
    // The rig hears each request through heard(); kept too, a 1 s line's record
    // moved whole each time it doubled, and its modules fell silent meanwhile.
    options.keepRequests = false;
    for (int address = 1; address <= kStationsPerLine; ++address) {
        modulesim::ModuleConfig module;
        module.line.address = static_cast<std::uint8_t>(address);
        module.line.baudIndex = baudIndex(spec.baud);
        module.randomId = static_cast<std::uint16_t>(1000 * line + address);
        for (int c = 0; c < modulesim::kChannelCount; ++c) {
            module.temperatures[static_cast<std::size_t>(c)] =
                static_cast<std::int16_t>(baseTenths(address, c));
            module.ramp.tenthsPerMinute[static_cast<std::size_t>(c)] =
                rateTenthsPerMinute(line, address, c);
        }
        module.ramp.spanTenths = kSpanTenths;
        if (address == 1) {
            options.module = module;
        } else {
            options.moreModules.push_back(module);
        }
    }
    if (spec.face != Face::Pty) {
        const auto framing = spec.face == Face::ModbusTcp ? modulesim::GatewayFraming::ModbusTcp
                                                          : modulesim::GatewayFraming::RtuOverTcp;
        options.listen = {{framing, "127.0.0.1", 0}};
    }
    options.onFrame = [this, line](modulesim::FrameDirection direction,
                                   const modulesim::Bytes& frame) {
        if (direction == modulesim::FrameDirection::Received) {
            heard(line, frame);
        }
    };
    return options;
}

bool Plant::start(std::string& error) {
    for (int l = 0; l < static_cast<int>(specs_.size()); ++l) {
        Line& line = *lines_[static_cast<std::size_t>(l)];
        line.sim = std::make_unique<modulesim::ModuleSimulator>(optionsOf(l));
        const bool pty = specs_[static_cast<std::size_t>(l)].face == Face::Pty;
        if (!line.sim->start(pty ? dir_ + "/tty-" + specs_[static_cast<std::size_t>(l)].name
                                 : std::string())) {
            error = specs_[static_cast<std::size_t>(l)].name + ": " + line.sim->lastError();
            return false;
        }
        if (!pty) {
            line.tcpPort = line.sim->listening().at(0).port;
        }
    }
    return true;
}

std::string Plant::port(int line) const {
    const LineSpec& spec = specs_[static_cast<std::size_t>(line)];
    switch (spec.face) {
    case Face::Pty:
        return dir_ + "/tty-" + spec.name;
    case Face::ModbusTcp:
        return "tcp://127.0.0.1:" + std::to_string(lines_[static_cast<std::size_t>(line)]->tcpPort);
    case Face::RtuOverTcp:
        return "rtu+tcp://127.0.0.1:" +
               std::to_string(lines_[static_cast<std::size_t>(line)]->tcpPort);
    }
    return {};
}

Steady::time_point Plant::toSteady(Wall::time_point wall) const {
    return origin_ + std::chrono::duration_cast<Steady::duration>(wall - wallOrigin_);
}

bool Plant::held(int line, int address, int channel, int tenths, Steady::time_point from,
                 Steady::time_point to) const {
    modulesim::Ramp climb; // the sawtooth without its fall, to count the tenths climbed
    climb.tenthsPerMinute[static_cast<std::size_t>(channel)] =
        rateTenthsPerMinute(line, address, channel);
    const int first = modulesim::rampTenths(climb, channel, sinceOrigin(origin_, from));
    const int last = modulesim::rampTenths(climb, channel, sinceOrigin(origin_, to));
    for (int k = first; k <= last; ++k) {
        if (baseTenths(address, channel) + ((k % kSpanTenths) + kSpanTenths) % kSpanTenths ==
            tenths) {
            return true;
        }
    }
    return false;
}

bool Plant::inErrorMark(int line, int address, int channel, Steady::time_point from,
                        Steady::time_point to) const {
    const Line& l = *lines_[static_cast<std::size_t>(line)];
    std::lock_guard lock(l.mutex);
    return std::any_of(l.marks.begin(), l.marks.end(), [&](const Line::Mark& mark) {
        return mark.address == address && mark.channel == channel && mark.from <= from &&
               (!mark.to || *mark.to >= to);
    });
}

void Plant::setStationFault(int line, int address, std::optional<modulesim::Fault> fault) {
    Line& l = *lines_[static_cast<std::size_t>(line)];
    {
        std::lock_guard lock(l.mutex);
        l.faulted[static_cast<std::size_t>(address)] = fault;
    }
    // A vanished line's modules take it up when they come back.
    if (l.sim) {
        l.sim->setStationFault(static_cast<std::uint8_t>(address), fault);
    }
}

void Plant::setErrorMark(int line, int address, int channel, bool on) {
    Line& l = *lines_[static_cast<std::size_t>(line)];
    {
        std::lock_guard lock(l.mutex);
        if (on) {
            l.marks.push_back({address, channel, Steady::now(), std::nullopt});
        } else {
            for (Line::Mark& mark : l.marks) {
                if (mark.address == address && mark.channel == channel && !mark.to) {
                    mark.to = Steady::now();
                }
            }
        }
    }
    if (l.sim) {
        markOn(*l.sim, address, channel, on);
    }
}

void Plant::vanish(int line) {
    Line& l = *lines_[static_cast<std::size_t>(line)];
    {
        std::lock_guard lock(l.mutex);
        l.vanished = Steady::now();
    }
    l.sim.reset();
}

bool Plant::comeBack(int line, std::string& error) {
    Line& l = *lines_[static_cast<std::size_t>(line)];
    auto sim = std::make_unique<modulesim::ModuleSimulator>(optionsOf(line));
    {
        // The faults set while the line was away, a short run's overlapping schedule.
        std::lock_guard lock(l.mutex);
        for (int a = 1; a <= kStationsPerLine; ++a) {
            if (l.faulted[static_cast<std::size_t>(a)]) {
                sim->setStationFault(static_cast<std::uint8_t>(a),
                                     l.faulted[static_cast<std::size_t>(a)]);
            }
        }
        for (const Line::Mark& mark : l.marks) {
            if (!mark.to) {
                markOn(*sim, mark.address, mark.channel, true);
            }
        }
    }
    if (!sim->start(port(line))) {
        error = sim->lastError();
        return false;
    }
    l.sim = std::move(sim);
    return true;
}

void Plant::dropClients(int line) {
    lines_[static_cast<std::size_t>(line)]->sim->dropClients();
}

std::optional<Steady::time_point> Plant::lastUnanswered(int line, int address) const {
    const Line& l = *lines_[static_cast<std::size_t>(line)];
    std::lock_guard lock(l.mutex);
    return l.unanswered[static_cast<std::size_t>(address)];
}

std::optional<Steady::time_point> Plant::vanishedAt(int line) const {
    const Line& l = *lines_[static_cast<std::size_t>(line)];
    std::lock_guard lock(l.mutex);
    return l.vanished;
}

std::uint64_t Plant::reads() const {
    std::uint64_t total = 0;
    for (int l = 0; l < static_cast<int>(lines_.size()); ++l) {
        total += reads(l);
    }
    return total;
}

std::uint64_t Plant::reads(int line) const {
    const Line& l = *lines_[static_cast<std::size_t>(line)];
    std::lock_guard lock(l.mutex);
    return l.reads;
}

std::vector<Steady::time_point> Plant::roundStarts(int line) const {
    const Line& l = *lines_[static_cast<std::size_t>(line)];
    std::lock_guard lock(l.mutex);
    return l.roundStarts;
}

std::int64_t Plant::secondOf(Steady::time_point t) const {
    return std::chrono::duration_cast<std::chrono::seconds>(t - origin_).count();
}

std::uint32_t Plant::readsInSeconds(int line, int address, std::int64_t from,
                                    std::int64_t to) const {
    const Line& l = *lines_[static_cast<std::size_t>(line)];
    std::lock_guard lock(l.mutex);
    const auto& perSecond = l.readsPerSecond[static_cast<std::size_t>(address)];
    std::uint32_t total = 0;
    for (std::int64_t s = std::max<std::int64_t>(from, 0);
         s <= to && s < static_cast<std::int64_t>(perSecond.size()); ++s) {
        total += perSecond[static_cast<std::size_t>(s)];
    }
    return total;
}

void Plant::heard(int line, const modulesim::Bytes& frame) {
    // Reading the temperatures: station, 0x03, register 0x0028, count, CRC.
    if (frame.size() != 8 || frame[1] != modulesim::fn::kReadHolding ||
        ((frame[2] << 8) | frame[3]) != kTemperatureRegister || frame[0] == 0 ||
        frame[0] > kStationsPerLine) {
        return;
    }
    const auto now = Steady::now();
    const std::size_t address = frame[0];
    Line& l = *lines_[static_cast<std::size_t>(line)];
    std::lock_guard lock(l.mutex);
    ++l.reads;
    if (address == 1) {
        l.roundStarts.push_back(now);
    }
    if (l.faulted[address]) {
        l.unanswered[address] = now;
    }
    auto& perSecond = l.readsPerSecond[address];
    const auto second = static_cast<std::size_t>(std::max<std::int64_t>(secondOf(now), 0));
    if (perSecond.size() <= second) {
        perSecond.resize(second + 1);
    }
    ++perSecond[second];
}

} // namespace plant
