// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "ServeProcess.h"

#include <algorithm>
#include <csignal>

namespace plant {

std::string plantConfig(const Plant& plant, std::optional<int> mqttPort,
                        const std::map<std::pair<int, int>, std::string>& names) {
    std::string out;
    for (int l = 0; l < static_cast<int>(plant.lines().size()); ++l) {
        const LineSpec& spec = plant.lines()[static_cast<std::size_t>(l)];
        out += "[[line]]\nname = \"" + spec.name + "\"\nport = \"" + plant.port(l) +
               "\"\nbaud = " + std::to_string(spec.baud) +
               "\ninterval = " + std::to_string(spec.interval.count() / 1000.0) + "\n";
        for (int address = 1; address <= kStationsPerLine; ++address) {
            out += "  [[line.station]]\n  address = " + std::to_string(address) + "\n";
            if (const auto it = names.find({l, address}); it != names.end()) {
                out += "  name = \"" + it->second + "\"\n";
            }
        }
    }
    if (mqttPort) {
        out += "[mqtt]\nurl = \"mqtt://127.0.0.1:" + std::to_string(*mqttPort) +
               "\"\nclient_id = \"plant\"\nnode = \"plant\"\nqos = 1\n";
    }
    return out;
}

ServeProcess::ServeProcess(std::string program, std::string dir)
    : program_(std::move(program)), dir_(std::move(dir)), httpPort_(serve::test::freePort()) {}

ServeProcess::~ServeProcess() {
    stop();
}

bool ServeProcess::start() {
    ++starts_;
    const std::string run = dir_ + "/serve-" + std::to_string(starts_);
    child_ = std::make_unique<serve::test::Child>(
        std::vector<std::string>{program_, "--config", configPath(), "--listen",
                                 "127.0.0.1:" + std::to_string(httpPort_)},
        run + ".out", run + ".err");
    return child_->started();
}

void ServeProcess::signal(int number) const {
    if (child_) {
        child_->signal(number);
    }
}

void ServeProcess::stop() {
    if (child_) {
        child_->signal(SIGTERM);
        child_->waitExit(std::chrono::seconds(10));
        child_.reset();
    }
}

void ServeProcess::kill() {
    if (child_) {
        child_->signal(SIGKILL);
        child_->waitExit(std::chrono::seconds(10));
        child_.reset();
    }
}

std::size_t ServeProcess::logLines() const {
    std::size_t lines = 0;
    for (int i = 1; i <= starts_; ++i) {
        const std::string log =
            serve::test::readFile(dir_ + "/serve-" + std::to_string(i) + ".err");
        lines += static_cast<std::size_t>(std::count(log.begin(), log.end(), '\n'));
    }
    return lines;
}

std::string ServeProcess::lastLog() const {
    return serve::test::readFile(dir_ + "/serve-" + std::to_string(starts_) + ".err");
}

} // namespace plant
