// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace serve::test {

// A program running beside the test, its standard output and error into files;
// killed at the end if it is still running.
class Child {
public:
    Child(const std::vector<std::string>& argv, const std::string& output,
          const std::string& errors);
    ~Child();
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    bool started() const { return pid_ > 0; }
    pid_t pid() const { return pid_; }
    void signal(int number) const;
    // The exit status once it ends within `limit`; nothing if it is still running
    // or a signal ended it.
    std::optional<int> waitExit(std::chrono::milliseconds limit);

private:
    pid_t pid_ = -1;
    bool reaped_ = false;
};

std::string readFile(const std::string& path);
void writeFile(const std::string& path, const std::string& text);

// Polls `done` every 20 ms until it holds or `limit` passes.
bool eventually(const std::function<bool()>& done, std::chrono::milliseconds limit);

// A TCP port on loopback that nothing listens on just now.
int freePort();

} // namespace serve::test
