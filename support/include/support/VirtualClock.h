// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "platform/EventPump.h"
#include "platform/TickCounter.h"
#include "platform/Timer.h"
#include "support/VirtualTime.h"

#include <chrono>
#include <cstdint>

// Virtual time as the console sees it: a tick counter, and window timers
// (VirtualTimer) that fire as advance() passes their periods.
class VirtualClock : public VirtualTime, public TickCounter {
public:
    explicit VirtualClock(std::uint32_t startTick = 0) : start_(startTick) {}

    std::uint32_t now() const override { return static_cast<std::uint32_t>(start_ + elapsedMs()); }
    // Milliseconds since the clock was made, without wrap-around.
    std::uint64_t elapsedMs() const {
        return static_cast<std::uint64_t>(
            std::chrono::duration_cast<std::chrono::milliseconds>(elapsed()).count());
    }

private:
    std::uint32_t start_;
};

class VirtualTimer : public Timer {
    Q_OBJECT
public:
    explicit VirtualTimer(VirtualClock& clock, QObject* parent = nullptr);

    void setEnabled(bool on) override;
    bool isEnabled() const override { return alarm_.running(); }
    void setInterval(std::chrono::milliseconds interval) override;
    std::chrono::milliseconds interval() const override { return interval_; }

private:
    void restart();

    VirtualAlarm alarm_;
    std::chrono::milliseconds interval_{0};
};

// A pump with nothing to pump: under virtual time every event is a timer tick.
class NullEventPump : public EventPump {
public:
    void pumpOnce() override {}
};
