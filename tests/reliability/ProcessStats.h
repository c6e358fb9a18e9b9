#pragma once

// The process's own figures from the kernel, for tests that print what a
// fault cost in memory and processor time.
#include <chrono>
#include <cstdint>
#include <fstream>
#include <string>
#include <time.h>

namespace ProcessStats {

// A "VmRSS:" or "VmHWM:" line of /proc/self/status, in KiB; 0 when absent.
inline std::uint64_t StatusKiB(const std::string& key) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(key, 0) == 0) {
            return std::stoull(line.substr(key.size()));
        }
    }
    return 0;
}

inline std::uint64_t ResidentKiB() {
    return StatusKiB("VmRSS:");
}

inline std::uint64_t PeakResidentKiB() {
    return StatusKiB("VmHWM:");
}

// Processor time of all the process's threads.
inline std::chrono::microseconds CpuTime() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return std::chrono::seconds(t.tv_sec) + std::chrono::duration_cast<std::chrono::microseconds>(
                                                std::chrono::nanoseconds(t.tv_nsec));
}

} // namespace ProcessStats
