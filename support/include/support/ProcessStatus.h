// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <sys/types.h>

// A field of /proc/self/status (or /proc/PID/status) as a number ("VmHWM" in kB,
// "voluntary_ctxt_switches"); -1 when absent.
std::int64_t ProcessStatusField(const std::string& name, pid_t pid = 0);

// Resident set now and at its peak, in KiB; 0 when the kernel does not say.
std::uint64_t ResidentKiB();
std::uint64_t PeakResidentKiB();

// User plus system CPU time of the whole process so far (getrusage).
std::chrono::microseconds ProcessCpuTime();

// Another process's resident set in KiB (0 when gone), and its user plus system CPU
// time so far in seconds, from /proc: a child measured from outside.
std::uint64_t ResidentKiBOf(pid_t pid);
double CpuSecondsOf(pid_t pid);
