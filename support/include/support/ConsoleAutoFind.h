// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <chrono>
#include <optional>
#include <string>

// The console's auto-find on a real window, serial layer and timers: ports 1 to 16,
// of which port 1 alone may be mapped, to nothing, to a silent line or to the virtual
// module. Needs a ProgramApplication.

enum class Line { Unmapped, Silent, Module };

struct Scenario {
    std::string name;
    Line line;
    int moduleRate = 0;
};

// The waits the scan is built of, for the scenario's port 1 opening or not and its
// module's rate (0: no module).
std::chrono::milliseconds DesignedScan(bool portOpens, int moduleRate);

// One scan from the press of the auto-find button to AllOK, in milliseconds; none if
// it did not end or did not select the module's port and rate.
std::optional<double> ScanOnce(const Scenario& scenario);
