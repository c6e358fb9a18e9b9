// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "support/VirtualTime.h"

#include <algorithm>

VirtualTime::~VirtualTime() {
    for (VirtualAlarm* alarm : alarms_) {
        alarm->time_ = nullptr;
    }
}

void VirtualTime::advance(Duration span) {
    advanceTo(elapsed_ + std::max(span, Duration::zero()));
}

void VirtualTime::advanceTo(Duration at) {
    // Handlers may start, stop, make or destroy alarms, so the next one due is
    // looked for afresh after each.
    for (;;) {
        VirtualAlarm* next = nullptr;
        for (VirtualAlarm* alarm : alarms_) {
            if (alarm->running_ && alarm->due_ <= at && (!next || alarm->due_ < next->due_)) {
                next = alarm;
            }
        }
        if (!next) {
            break;
        }
        elapsed_ = next->due_;
        next->due_ = elapsed_ + next->period_;
        next->onDue_();
    }
    elapsed_ = std::max(elapsed_, at);
}

VirtualAlarm::VirtualAlarm(VirtualTime& time, std::function<void()> onDue)
    : time_(&time), onDue_(std::move(onDue)) {
    time_->alarms_.push_back(this);
}

VirtualAlarm::~VirtualAlarm() {
    if (time_) {
        std::erase(time_->alarms_, this);
    }
}

void VirtualAlarm::start(VirtualTime::Duration period) {
    running_ = true;
    period_ = std::max(period, VirtualTime::Duration(1));
    due_ = (time_ ? time_->elapsed_ : VirtualTime::Duration::zero()) + period_;
}
