#pragma once

#include <chrono>
#include <cstdint>
#include <string>

// A field of /proc/self/status as a number ("VmHWM" in kB,
// "voluntary_ctxt_switches"); -1 when absent.
std::int64_t ProcessStatusField(const std::string& name);

// Resident set now and at its peak, in KiB; 0 when the kernel does not say.
std::uint64_t ResidentKiB();
std::uint64_t PeakResidentKiB();

// User plus system CPU time of the whole process so far (getrusage).
std::chrono::microseconds ProcessCpuTime();
