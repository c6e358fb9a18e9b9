// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "modulesim/Frame.h"
#include "modulesim/ModuleBus.h"
#include "modulesim/ModuleModel.h"
#include "modulesim/ReplySchedule.h"
#include "modulesim/RequestFramer.h"
#include "modulesim/StationFaults.h"
#include "modulesim/TcpFace.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

namespace modulesim {

enum class FrameDirection { Received, Sent };

enum class RequestOutcome {
    Answered,
    NotAnswered,  // wrong station, or nothing the module answers
    LineMismatch, // the master's baud rate or stop bits differ from every module's
    Silenced,     // the silent fault swallowed the reply
    Collided,     // several modules answered at once: the reply is their garbled burst
};

struct RequestRecord {
    Bytes request;
    RequestOutcome outcome;
    Bytes reply;                          // as sent, faults included; empty unless answered
    std::vector<std::uint8_t> answeredBy; // station addresses of the modules that answered
};

struct SimulatorOptions {
    ModuleConfig module;
    // Further modules on the same line, after `module`; each hears the line on its own
    // settings, and replies that go out together collide.
    std::vector<ModuleConfig> moreModules;
    Fault fault = Fault::None;
    // Addresses to serve the same line on as a network gateway would, beside or
    // instead of the pseudo-terminal; port 0 takes one the system picks. Over TCP every
    // module hears each request: the gateway's serial side is taken to be set right.
    std::vector<GatewayAddress> listen;
    // The moment the modules' drift and ramps count from; none: each start(). Given, a
    // line that is stopped and started again carries on where its readings were.
    std::optional<std::chrono::steady_clock::time_point> origin;
    // Every request heard kept for requests(). Off for a module that runs for hours
    // (the program, a load rig): kept, they grow by some 200 bytes a request, and each
    // time their memory doubles the line stops answering while it moves (a third of a
    // second at 524,288 requests). The count and the waits work either way.
    bool keepRequests = true;
    // Both are called on the simulator's thread and must not call back into it.
    std::function<void(FrameDirection, const Bytes&)> onFrame;
    std::function<void(const std::string&)> onNote; // diagnostics: ignored or dropped bytes
};

// A virtual transmitter module on a pseudo-terminal, or behind a network gateway (see
// SimulatorOptions::listen), hosted in-process:
//
//     modulesim::SimulatorOptions options;          // defaults: address 1, 9600 8N1
//     options.module.line.baudIndex = 6;            // 19200
//     options.module.temperatures[3] = std::nullopt; // channel 4 in error
//     modulesim::ModuleSimulator sim(options);
//     if (!sim.start("/tmp/ttyMODULE")) { ... sim.lastError() ... }
//     ... open /tmp/ttyMODULE as a serial port, talk Modbus RTU ...
//     sim.waitForRequests(1, std::chrono::seconds(2));
//     auto seen = sim.requests();                   // what the module received
//     auto regs = sim.snapshot();                   // its registers now
//     auto second = sim.snapshot(1);                // options.moreModules[0]'s
//     sim.stop();                                   // or let the destructor stop it
//
// start() opens a pseudo-terminal, makes the link path a symbolic link to its device
// (replacing a dangling symlink, refusing one in use and any other existing file) and
// runs a thread
// that answers requests. The module answers only while the master's line settings
// on the device match its own baud rate and stop bits, and only after the time the
// request and its reply would take on a real line. stop() ends the thread, closes the
// device and removes the link if it still points at that device. All other methods are safe to call
// from any thread while it runs.
class ModuleSimulator {
public:
    explicit ModuleSimulator(SimulatorOptions options = {});
    ~ModuleSimulator();
    ModuleSimulator(const ModuleSimulator&) = delete;
    ModuleSimulator& operator=(const ModuleSimulator&) = delete;

    // False, with lastError() set, if the device or the link cannot be made or an
    // address cannot be listened on. An empty path serves the network addresses alone.
    bool start(const std::string& linkPath);
    void stop();
    bool running() const { return thread_.joinable(); }

    const std::string& devicePath() const { return devicePath_; }
    const std::string& linkPath() const { return linkPath_; }
    const std::string& lastError() const { return lastError_; }
    // The addresses listened on, in the order given, each with its port.
    std::vector<GatewayAddress> listening() const;

    // Modules are numbered as given: 0 is options.module, 1 the first of moreModules.
    std::size_t moduleCount() const;
    // A copy of a module's registers and settings.
    ModuleModel snapshot(std::size_t module = 0) const;
    void setFault(Fault fault);
    // One station's own fault over the line's; no value: the line's again.
    void setStationFault(std::uint8_t address, std::optional<Fault> fault);
    // Closes every client of the network faces the next time the line has work, as a
    // gateway that restarts does; they may connect again at once.
    void dropClients();
    // No value puts the channel (0..3) in error.
    void setBaseTemperature(int channel, std::optional<std::int16_t> tenths,
                            std::size_t module = 0);

    // Every CRC-correct request received since start (or clearRequests), in order;
    // none when the options keep none.
    std::vector<RequestRecord> requests() const;
    std::size_t requestCount() const;
    // Waits until at least `count` requests are recorded; false on timeout.
    bool waitForRequests(std::size_t count, std::chrono::milliseconds timeout) const;
    void clearRequests();

private:
    void run();
    // False when asked to stop meanwhile.
    bool serveTerminal(short revents, RequestFramer& framer, std::chrono::microseconds gap);
    bool serveNetwork(std::span<const pollfd> polled, std::chrono::microseconds gap);
    std::vector<Burst> handle(const Bytes& request, const ModuleBus::Hears& hears);
    // Sends the line's reply as `framing` shapes it for the descriptor; false when
    // asked to stop meanwhile.
    bool sendPlanned(const std::vector<Burst>& plan, int fd, std::optional<ReplyFraming> framing);
    enum class Written { All, Stopped, Stuck, Gone };
    Written writeAll(int fd, const Bytes& bytes, bool socket);
    bool waitForStop(std::chrono::steady_clock::time_point until);
    void note(const std::string& text);
    std::optional<std::string> openTerminal();
    std::optional<std::string> claimLink(const std::string& linkPath) const;
    void closeAll();

    SimulatorOptions options_;
    std::string linkPath_;
    std::string devicePath_;
    std::string lastError_;
    int masterFd_ = -1;
    int slaveFd_ = -1;
    int stopPipe_[2] = {-1, -1};
    std::vector<std::unique_ptr<TcpFace>> faces_;
    std::thread thread_;
    std::chrono::steady_clock::time_point started_;

    mutable std::mutex mutex_;
    mutable std::condition_variable recorded_;
    ModuleBus bus_;
    Fault fault_;
    StationFaults stationFaults_;
    std::atomic<bool> dropClients_{false};
    std::vector<RequestRecord> records_;
    std::size_t heard_ = 0; // records_'s length, had they all been kept
};

} // namespace modulesim
