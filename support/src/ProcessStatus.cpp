#include "support/ProcessStatus.h"

#include <QFile>

#include <sys/resource.h>

std::int64_t ProcessStatusField(const QByteArray& name) {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) {
        return -1;
    }
    const QByteArray prefix = name + ':';
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(prefix)) {
            bool ok = false;
            const auto value =
                line.mid(prefix.size()).trimmed().split(' ').value(0).toLongLong(&ok);
            return ok ? value : -1;
        }
    }
    return -1;
}

namespace {
std::uint64_t KiBField(const QByteArray& name) {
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
