#include "support/VirtualClock.h"

#include <algorithm>

VirtualClock::VirtualClock(std::uint32_t startTick) : start_(startTick) {}

VirtualClock::~VirtualClock() {
    for (VirtualTimer* timer : timers_) {
        timer->clock_ = nullptr;
    }
}

std::uint32_t VirtualClock::now() const {
    return static_cast<std::uint32_t>(start_ + elapsed_);
}

void VirtualClock::advance(std::chrono::milliseconds span) {
    const std::uint64_t target =
        elapsed_ + static_cast<std::uint64_t>(std::max<long long>(0, span.count()));
    for (;;) {
        VirtualTimer* next = nullptr;
        for (VirtualTimer* timer : timers_) {
            if (timer->enabled_ && timer->due_ <= target && (!next || timer->due_ < next->due_)) {
                next = timer;
            }
        }
        if (!next) {
            break;
        }
        elapsed_ = next->due_;
        next->due_ = elapsed_ + next->periodMs();
        emit next->tick();
    }
    elapsed_ = target;
}

void VirtualClock::attach(VirtualTimer* timer) {
    timers_.push_back(timer);
}

void VirtualClock::detach(VirtualTimer* timer) {
    std::erase(timers_, timer);
}

VirtualTimer::VirtualTimer(VirtualClock& clock, QObject* parent) : Timer(parent), clock_(&clock) {
    clock_->attach(this);
}

VirtualTimer::~VirtualTimer() {
    if (clock_) {
        clock_->detach(this);
    }
}

void VirtualTimer::setEnabled(bool on) {
    enabled_ = on;
    if (on) {
        restart();
    }
}

void VirtualTimer::setInterval(std::chrono::milliseconds interval) {
    interval_ = interval;
    if (enabled_) {
        restart();
    }
}

void VirtualTimer::restart() {
    due_ = (clock_ ? clock_->elapsedMs() : 0) + periodMs();
}

std::uint64_t VirtualTimer::periodMs() const {
    // A zero period would tick forever within one advance(); a window timer's
    // shortest period is a millisecond.
    return static_cast<std::uint64_t>(std::max<long long>(1, interval_.count()));
}
