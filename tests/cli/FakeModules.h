// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "Harness.h"
#include "cli/Environment.h"
#include "cli/Tmctl.h"
#include "device/Quantities.h"
#include "support/TmctlVirtualClock.h"

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <sstream>

namespace cli::test {

// Modules in memory behind a link on the virtual clock: an answered exchange takes
// `exchange`, silence the reply time-out the link was opened with. A restart takes
// the module off the line for `restartTime` (for good without one), after replying
// to the request or not.
class FakeModules {
public:
    using Registers = std::map<std::uint16_t, std::uint16_t>;

    // A module at 9600 8N1 with temperatures 25.3, -1.5, 0.0, 100.0.
    void add(int station, std::uint16_t id) {
        stations_[station] = {{0x0001, static_cast<std::uint16_t>(station)},
                              {0x0003, 5},
                              {0x0008, 0},
                              {0x0009, 0},
                              {0x0021, id},
                              {0x0028, 253},
                              {0x0029, 0xFFF1},
                              {0x002A, 0},
                              {0x002B, 1000}};
    }

    RunResult run(const std::vector<std::string>& args, bool errIsTerminal = false) {
        std::ostringstream out;
        std::ostringstream err;
        Environment env{out,   err, false, opener(), [] { return std::vector<PortInfo>{}; },
                        clock, stop};
        env.errIsTerminal = errIsTerminal;
        RunResult result;
        result.exit = runTmctl(args, env);
        result.out = out.str();
        result.err = err.str();
        return result;
    }

    TmctlVirtualClock clock;
    std::atomic<bool> stop{false};
    std::chrono::milliseconds exchange{20};
    bool replyToRestart = true;
    std::optional<std::chrono::milliseconds> restartTime = std::chrono::milliseconds(0);
    // Called with the station of each request as it arrives.
    std::function<void(int station)> onRequest = [](int) {};
    // When the last restart request arrived.
    std::optional<VirtualTime::Duration> restartedAt;

private:
    class Link : public ModbusLink {
    public:
        Link(FakeModules& modules, std::chrono::milliseconds timeout)
            : modules_(modules), timeout_(timeout) {}

        Reply<std::vector<std::uint16_t>> readRegisters(int station, std::uint16_t first,
                                                        int count) override {
            Registers* registers = modules_.answering(station);
            if (registers == nullptr) {
                return silence();
            }
            modules_.clock.advance(modules_.exchange);
            std::vector<std::uint16_t> values;
            for (int i = 0; i < count; ++i) {
                values.push_back((*registers)[static_cast<std::uint16_t>(first + i)]);
            }
            return values;
        }
        Reply<Written> writeRegister(int station, std::uint16_t address,
                                     std::uint16_t value) override {
            Registers* registers = modules_.answering(station);
            if (registers == nullptr) {
                return silence();
            }
            if (address != device::kRestartRegister) {
                modules_.clock.advance(modules_.exchange);
                (*registers)[address] = value;
                return Written{};
            }
            modules_.restartedAt = modules_.clock.elapsed();
            if (!modules_.replyToRestart) {
                return silence();
            }
            modules_.clock.advance(modules_.exchange);
            return Written{};
        }
        Reply<Written> writeRegisters(int, std::uint16_t, std::span<const std::uint16_t>) override {
            return silence();
        }
        Reply<std::vector<std::uint16_t>> probe() override { return silence(); }

    private:
        NoReply silence() {
            modules_.clock.advance(timeout_);
            return NoReply{"no reply within " + std::to_string(timeout_.count()) + " ms"};
        }

        FakeModules& modules_;
        std::chrono::milliseconds timeout_;
    };

    LinkOpener opener() {
        return [this](const std::string&, const Line&, std::chrono::milliseconds timeout) {
            return std::make_unique<Link>(*this, timeout);
        };
    }

    // The registers of the module at `station` if it is there and on the line.
    Registers* answering(int station) {
        onRequest(station);
        const auto it = stations_.find(station);
        if (it == stations_.end()) {
            return nullptr;
        }
        if (restartedAt && (!restartTime || clock.elapsed() < *restartedAt + *restartTime)) {
            return nullptr;
        }
        return &it->second;
    }

    std::map<int, Registers> stations_;
};

} // namespace cli::test
