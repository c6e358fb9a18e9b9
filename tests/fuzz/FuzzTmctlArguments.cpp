// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

// tmctl's command line, the input split at NUL bytes into argv: any words give an
// invocation whose values are in range, or a usage error that names the word,
// never a crash or another kind of failure. Only parsed: no command runs, so no
// port is ever opened.
#include "cli/Arguments.h"
#include "cli/Exit.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

void check(bool holds) {
    if (!holds) {
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<std::string> argv(1);
    for (std::size_t i = 0; i < size; ++i) {
        if (data[i] == '\0') {
            argv.emplace_back();
        } else {
            argv.back() += static_cast<char>(data[i]);
        }
    }
    cli::Invocation in;
    try {
        in = cli::parseArguments(argv);
    } catch (const cli::Failure& failure) {
        check(failure.exit() == cli::Exit::Usage && std::string(failure.what()).size() > 0);
        return 0;
    }
    check(!in.addresses.empty());
    check(std::all_of(in.addresses.begin(), in.addresses.end(),
                      [](int a) { return a >= 0 && a <= cli::kLastStation; }));
    check(in.from >= cli::kFirstStation && in.from <= in.to && in.to <= cli::kLastStation);
    check(in.interval.count() >= 0); // 0: back to back, as the benchmarks watch
    check(cli::pcCanRun(in.line.baud) && (in.line.stopBits == 1 || in.line.stopBits == 2));
    check(
        std::all_of(in.channels.begin(), in.channels.end(), [](int c) { return c >= 0 && c < 4; }));
    check(in.samples >= 2 && in.samples <= 1000);
    check(!in.timeout || in.timeout->count() > 0);
    return 0;
}
