// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "platform/QtTimer.h"

QtTimer::QtTimer(QObject* parent) : Timer(parent) {
    // The 50 ms poll and the 100 ms silence are compared to the millisecond:
    // a coarse timer would stretch every read by up to 5%.
    timer_.setTimerType(Qt::PreciseTimer);
    connect(&timer_, &QTimer::timeout, this, &Timer::tick);
}

void QtTimer::setEnabled(bool on) {
    if (on) {
        timer_.start();
    } else {
        timer_.stop();
    }
}

bool QtTimer::isEnabled() const {
    return timer_.isActive();
}

void QtTimer::setInterval(std::chrono::milliseconds interval) {
    timer_.setInterval(interval);
}

std::chrono::milliseconds QtTimer::interval() const {
    return timer_.intervalAsDuration();
}
