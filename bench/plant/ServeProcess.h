// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "Child.h"
#include "Plant.h"

#include <map>
#include <memory>
#include <optional>
#include <string>

namespace plant {

// The configuration of every line of `plant`, each station named by `names` where it
// has one, published to the broker on `mqttPort` when given.
std::string plantConfig(const Plant& plant, std::optional<int> mqttPort,
                        const std::map<std::pair<int, int>, std::string>& names = {});

// tmctl-serve as a whole process on `dir`/serve.toml, its log (standard error) in one
// file per start, so that a killed one's lines stay counted.
class ServeProcess {
public:
    ServeProcess(std::string program, std::string dir);
    ~ServeProcess();

    bool start();
    void signal(int number) const;
    // SIGTERM, and the exit awaited.
    void stop();
    // SIGKILL, and the end awaited, so that a start after it finds its port free.
    void kill();
    pid_t pid() const { return child_ ? child_->pid() : -1; }
    int httpPort() const { return httpPort_; }
    std::string configPath() const { return dir_ + "/serve.toml"; }
    // Lines logged by every start so far, and the log of the last.
    std::size_t logLines() const;
    std::string lastLog() const;

private:
    std::string program_;
    std::string dir_;
    int httpPort_;
    int starts_ = 0;
    std::unique_ptr<serve::test::Child> child_;
};

} // namespace plant
