// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The records read back before appending, from a file as the tools read it: the
// calibration and jobs' records (--record) and watch's --output. A record is
// appended to only when it is empty or begins with its own header line; any other
// start is refused, and no start crashes the check.
#include "cli/Watch.h"
#include "device/Calibration.h"
#include "device/Files.h"

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

std::string scratchFile() {
    return "/tmp/fuzz-record-header-" + std::to_string(getpid()) + ".csv";
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string content(reinterpret_cast<const char*>(data), size);
    const std::string path = scratchFile();
    std::ofstream(path, std::ios::binary | std::ios::trunc) << content;

    const std::string header = device::kCalibrationRecordHeader;
    const bool own = content.empty() || content == header || content.rfind(header + "\n", 0) == 0;
    if (device::RecordRefusal(path, header).empty() != own) {
        std::abort();
    }

    const device::FileText start = device::ReadFileStart(path, cli::outputStartBytes());
    if (!start || start.text != content.substr(0, cli::outputStartBytes())) {
        std::abort();
    }
    const std::string watch = "time,address,ch1,ch2,ch3,ch4";
    const cli::OutputStart kind = cli::outputStartOf(start.text);
    const bool watchOwn =
        content.rfind(watch + "\n", 0) == 0 || content.rfind(watch + "\r\n", 0) == 0;
    if ((kind == cli::OutputStart::Empty) != content.empty() ||
        (kind == cli::OutputStart::WatchRecord) != watchOwn) {
        std::abort();
    }
    unlink(path.c_str());
    return 0;
}
