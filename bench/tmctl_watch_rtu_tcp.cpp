// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

// tmctl watch with no pause between samples through the virtual module's RTU over TCP
// face on loopback, the module pacing its replies as a line at 115200 would, beside
// that line's limit: what the gateway and the network leave of it.
#include "watch_rate.h"

namespace {

constexpr int kBaud = 115200;

} // namespace

int main() {
    const ScratchDir dir;
    modulesim::SimulatorOptions options = ModuleAt(kBaud);
    options.listen = {modulesim::GatewayAddress{modulesim::GatewayFraming::RtuOverTcp, "127.0.0.1", 0}};
    modulesim::ModuleSimulator module(options);
    if (!module.start({})) {
        std::fprintf(stderr, "module: %s\n", module.lastError().c_str());
        return 1;
    }
    const bool measured =
        bench::MeasureWatch(module.listening().at(0).name(), kBaud, dir.path("watch.csv"),
                            "tmctl_watch_rtu_tcp_" + std::to_string(kBaud));
    return measured ? 0 : 1;
}
