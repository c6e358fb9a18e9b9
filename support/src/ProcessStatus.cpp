#include "support/ProcessStatus.h"

#include <fstream>
#include <sstream>

#include <sys/resource.h>

std::int64_t ProcessStatusField(const std::string& name) {
    std::ifstream status("/proc/self/status");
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
std::uint64_t KiBField(const std::string& name) {
    const std::int64_t value = ProcessStatusField(name);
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
