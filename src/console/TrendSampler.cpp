// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "console/TrendSampler.h"

#include "console/Exchange.h"
#include "console/frmMain.h"
#include "device/Quantities.h"
#include "device/Readings.h"
#include "platform/TickCounter.h"
#include "platform/Timer.h"

namespace {

// The read-all reply's temperatures; a channel in error, or one that the
// reply does not carry, has no value, and a reply that is no sound frame
// leaves the whole sample without values.
TrendSample SampleOf(const ByteArray& reply, std::int64_t timeMs) {
    TrendSample sample;
    sample.timeMs = timeMs;
    const device::ReplyDecode decoded =
        device::DecodeReply(device::ReadAll(device::Quantity::Temperature), reply);
    if (!decoded.framed || decoded.exception) {
        return sample;
    }
    for (const device::Reading& reading : decoded.readings) {
        const auto channel = static_cast<std::size_t>(reading.channel - 1);
        if (reading.quantity != device::Quantity::Temperature || reading.channel < 1 ||
            channel >= TrendSample::kChannels) {
            continue;
        }
        if (reading.status == device::Status::ErrorMark) {
            // No value, but the window tells an error from a failed read.
            sample.tenths[channel] = device::kTemperatureError;
        }
        if (reading.status != device::Status::Value) {
            continue;
        }
        sample.tenths[channel] = static_cast<std::int16_t>(reading.value);
        sample.valid |= static_cast<std::uint8_t>(1U << channel);
    }
    return sample;
}

} // namespace

TrendSampler::TrendSampler(frmMain& console, std::unique_ptr<Timer> slotTimer, TickCounter& ticks,
                           WallClock wallClockMs, QObject* parent)
    : QObject(parent), console_(console), exchange_(console.exchange()),
      slotTimer_(std::move(slotTimer)), ticks_(ticks), wallClockMs_(std::move(wallClockMs)) {
    slotTimer_->setEnabled(false);
    connect(slotTimer_.get(), &Timer::tick, this, &TrendSampler::slotDue);
    LineShare& line = exchange_.line();
    connect(&line, &LineShare::freed, this, &TrendSampler::takeSample);
    connect(&line, &LineShare::sampleReplied, this, &TrendSampler::replied);
    connect(&line, &LineShare::sampleMissed, this, &TrendSampler::missed);
    connect(&console_, &frmMain::lineLost, this, &TrendSampler::stopBy);
}

TrendSampler::~TrendSampler() {
    stop();
}

QString TrendSampler::start(std::chrono::milliseconds interval) {
    if (running_) {
        stop();
    }
    if (!exchange_.portOpen()) {
        return QStringLiteral("串口未打开!");
    }
    cadence_.emplace(interval);
    startTick_ = ticks_.now();
    running_ = true;
    skippedAtStop_ = 0;
    exchange_.line().setSharing(true);
    slotDue();
    return {};
}

void TrendSampler::stop() {
    if (!running_) {
        return;
    }
    skippedAtStop_ = cadence_->skipped(elapsed());
    running_ = false;
    awaitedMs_.reset();
    slotTimer_->setEnabled(false);
    exchange_.line().setSharing(false);
}

void TrendSampler::stopBy(const QString& reason) {
    if (!running_) {
        return;
    }
    stop();
    emit stoppedBy(reason);
}

void TrendSampler::clear() {
    store_.clear();
}

std::int64_t TrendSampler::skipped() const {
    return running_ ? cadence_->skipped(elapsed()) : skippedAtStop_;
}

std::chrono::milliseconds TrendSampler::elapsed() const {
    // Unsigned difference: right across the tick counter's wrap.
    return std::chrono::milliseconds{static_cast<std::uint32_t>(ticks_.now() - startTick_)};
}

void TrendSampler::slotDue() {
    if (!running_) {
        return;
    }
    // Armed for the next due time from the start, not from this tick, so that
    // a late tick does not push every later sample back.
    slotTimer_->setInterval(cadence_->untilNext(elapsed()));
    slotTimer_->setEnabled(true);
    takeSample();
}

void TrendSampler::takeSample() {
    const std::chrono::milliseconds now = elapsed();
    if (!running_ || !exchange_.line().free() || !cadence_->due(now)) {
        return;
    }
    const std::int64_t timeMs = wallClockMs_();
    switch (console_.SendTrendSample()) {
    case frmMain::SampleSend::Sent:
        cadence_->take(now);
        awaitedMs_ = timeMs;
        break;
    case frmMain::SampleSend::Busy:
        break;
    case frmMain::SampleSend::PortClosed:
        stopBy(QStringLiteral("串口已关闭，曲线已停止"));
        break;
    case frmMain::SampleSend::BadAddress:
        stopBy(QStringLiteral("地址无效(0~255)，曲线已停止"));
        break;
    }
}

void TrendSampler::replied(const ByteArray& reply) {
    if (!running_ || !awaitedMs_) {
        return;
    }
    const std::int64_t timeMs = *awaitedMs_;
    awaitedMs_.reset();
    record(SampleOf(reply, timeMs));
}

void TrendSampler::missed() {
    if (!running_ || !awaitedMs_) {
        return;
    }
    TrendSample gap;
    gap.timeMs = *awaitedMs_;
    awaitedMs_.reset();
    record(gap);
}

void TrendSampler::record(const TrendSample& sample) {
    store_.add(sample);
    emit sampleAdded(sample);
}
