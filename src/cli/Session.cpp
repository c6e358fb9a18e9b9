// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "cli/Session.h"

#include "cli/Exit.h"
#include "cli/Links.h"
#include "cli/VerboseTap.h"
#include "modbus/NetworkPort.h"

namespace cli {

namespace {
// The module's own restart: reset, settings read back, line started. No figure is
// published for it; a small controller does that in a fraction of this.
constexpr std::chrono::milliseconds kModuleRestart{2000};
// Reply waits after it: the first request may meet the module still starting, the
// next the tail of its reply to the restart; a third that goes unanswered means
// the module is not coming back.
constexpr int kAttemptsAfterRestart = 3;
} // namespace

std::chrono::milliseconds restartWait(std::chrono::milliseconds replyTimeout) {
    return kModuleRestart + kAttemptsAfterRestart * replyTimeout;
}

Session::Session(const Invocation& invocation, Environment& env)
    : in_(invocation), env_(env), line_(invocation.line) {
    if (in_.verbose) {
        tap_ = std::make_unique<VerboseTap>(env.err, env.clock);
    }
}

const std::string& Session::device() {
    if (device_.empty()) {
        device_ = choosePort(in_.port, env_.listPorts);
    }
    return device_;
}

bool Session::networkPort() {
    return IsNetworkPortName(device());
}

std::chrono::milliseconds Session::timeout() {
    return in_.timeout.value_or(defaultReplyTimeout(device(), line_.baud));
}

ModbusLink& Session::link() {
    if (!link_) {
        link_ = env_.openLink(device(), line_, timeout());
        link_->setTap(tap());
    }
    return *link_;
}

Module Session::restartInto(int station, int newStation, const Line& newLine) {
    // A module may restart before its reply is out; the read-back below decides.
    static_cast<void>(Module(link(), station).restart());
    link_.reset();
    line_ = newLine;
    const std::chrono::milliseconds wait = restartWait(timeout());
    const auto deadline = env_.clock.now() + wait;
    try {
        while (true) {
            Module module(link(), newStation);
            const Reply<int> answer = module.stationAddress();
            if (answer.answered()) {
                return module;
            }
            if (env_.clock.now() >= deadline) {
                throw Failure(Exit::NoReply, "the module did not answer again within " +
                                                 std::to_string(wait.count()) +
                                                 " ms: " + answer.noReply().message);
            }
        }
    } catch (const Failure& failure) {
        throw Failure(failure.exit(), std::string("after the restart: ") + failure.what());
    } catch (const LinkError& error) {
        throw Failure(exitOf(error.fault()), std::string("after the restart: ") + error.what());
    }
}

Line lineFor(const ModuleLine& settings) {
    const auto stopBits = settings.stopBits ? pcStopBits(*settings.stopBits) : std::nullopt;
    if (!settings.baud || !pcCanRun(*settings.baud) || !stopBits || !settings.parity) {
        throw Failure(Exit::Usage,
                      "the module is set to line settings that a PC line cannot run; not "
                      "restarting it");
    }
    return Line{*settings.baud, *stopBits, *settings.parity};
}

} // namespace cli
