// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "support/VirtualClock.h"

#include <algorithm>

VirtualTimer::VirtualTimer(VirtualClock& clock, QObject* parent)
    : Timer(parent), alarm_(clock, [this] { emit tick(); }) {}

void VirtualTimer::setEnabled(bool on) {
    if (on) {
        restart();
    } else {
        alarm_.stop();
    }
}

void VirtualTimer::setInterval(std::chrono::milliseconds interval) {
    interval_ = interval;
    if (alarm_.running()) {
        restart();
    }
}

void VirtualTimer::restart() {
    // A zero period would tick forever within one advance(); a window timer's
    // shortest period is a millisecond.
    alarm_.start(std::max(interval_, std::chrono::milliseconds(1)));
}
