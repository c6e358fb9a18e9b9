// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "support/ProcessStatus.h"

#include <fstream>
#include <sstream>

#include <cstdio>
#include <iterator>
#include <sys/resource.h>
#include <unistd.h>

std::int64_t ProcessStatusField(const std::string& name, pid_t pid) {
    std::ifstream status(pid == 0 ? std::string("/proc/self/status")
                                  : "/proc/" + std::to_string(pid) + "/status");
    const std::string prefix = name + ':';
    for (std::string line; std::getline(status, line);) {
        if (line.rfind(prefix, 0) == 0) {
            std::istringstream rest(line.substr(prefix.size()));
            std::int64_t value = -1;
            return rest >> value ? value : -1;
        }
    }
    return -1;
}

namespace {
std::uint64_t KiBField(const std::string& name, pid_t pid = 0) {
    const std::int64_t value = ProcessStatusField(name, pid);
    return value > 0 ? static_cast<std::uint64_t>(value) : 0U;
}
} // namespace

std::uint64_t ResidentKiB() {
    return KiBField("VmRSS");
}

std::uint64_t PeakResidentKiB() {
    return KiBField("VmHWM");
}

std::chrono::microseconds ProcessCpuTime() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto total = [](const timeval& t) {
        return std::chrono::seconds(t.tv_sec) + std::chrono::microseconds(t.tv_usec);
    };
    return total(usage.ru_utime) + total(usage.ru_stime);
}

std::uint64_t ResidentKiBOf(pid_t pid) {
    return KiBField("VmRSS", pid);
}

double CpuSecondsOf(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    const std::string text((std::istreambuf_iterator<char>(stat)),
                           std::istreambuf_iterator<char>());
    const auto close = text.rfind(')');
    if (close == std::string::npos) {
        return 0;
    }
    unsigned long utime = 0;
    unsigned long stime = 0;
    // After the name: state, then fields 4..13; utime and stime are 14 and 15.
    std::sscanf(text.c_str() + close + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %lu %lu",
                &utime, &stime);
    return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}
