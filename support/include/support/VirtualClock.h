#pragma once

#include "platform/EventPump.h"
#include "platform/TickCounter.h"
#include "platform/Timer.h"

#include <chrono>
#include <cstdint>
#include <vector>

class VirtualTimer;

// Virtual time for tests and benchmarks: nothing moves until advance(), which
// fires every due timer in time order (ties in creation order) and runs the
// handlers to completion before the clock moves on. A whole auto-find scan
// therefore runs in microseconds and to the exact millisecond.
class VirtualClock : public TickCounter {
public:
    explicit VirtualClock(std::uint32_t startTick = 0);
    ~VirtualClock() override;
    VirtualClock(const VirtualClock&) = delete;
    VirtualClock& operator=(const VirtualClock&) = delete;

    std::uint32_t now() const override;
    // Milliseconds since the clock was made, without wrap-around.
    std::uint64_t elapsedMs() const { return elapsed_; }

    void advance(std::chrono::milliseconds span);

private:
    friend class VirtualTimer;
    void attach(VirtualTimer* timer);
    void detach(VirtualTimer* timer);

    std::uint32_t start_;
    std::uint64_t elapsed_ = 0;
    std::vector<VirtualTimer*> timers_;
};

class VirtualTimer : public Timer {
    Q_OBJECT
public:
    explicit VirtualTimer(VirtualClock& clock, QObject* parent = nullptr);
    ~VirtualTimer() override;

    void setEnabled(bool on) override;
    bool isEnabled() const override { return enabled_; }
    void setInterval(std::chrono::milliseconds interval) override;
    std::chrono::milliseconds interval() const override { return interval_; }

    // Absolute virtual time of the next tick; meaningful only while enabled.
    std::uint64_t dueAt() const { return due_; }

private:
    friend class VirtualClock;
    void restart();
    std::uint64_t periodMs() const;

    VirtualClock* clock_;
    bool enabled_ = false;
    std::chrono::milliseconds interval_{0};
    std::uint64_t due_ = 0;
};

// A pump with nothing to pump: under virtual time every event is a timer tick.
class NullEventPump : public EventPump {
public:
    void pumpOnce() override {}
};
