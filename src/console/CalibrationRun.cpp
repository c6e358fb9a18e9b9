// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "console/CalibrationRun.h"

#include "console/Exchange.h"
#include "console/TrendWindow.h"
#include "console/frmMain.h"
#include "device/Readings.h"
#include "device/Requests.h"
#include "platform/TickCounter.h"
#include "platform/Timer.h"

namespace {

// The registers a sound read-all reply carries, in channel order; nothing when the
// reply is no sound frame or the module refused.
std::optional<std::vector<device::Reading>> ReadingsOf(device::Quantity quantity,
                                                       const ByteArray& reply) {
    const device::ReplyDecode decoded = device::DecodeReply(device::ReadAll(quantity), reply);
    if (!decoded.framed || decoded.exception) {
        return std::nullopt;
    }
    return decoded.readings;
}

} // namespace

CalibrationRun::CalibrationRun(frmMain& console, std::unique_ptr<Timer> timer, TickCounter& ticks,
                               QObject* parent)
    : QObject(parent), console_(console), timer_(std::move(timer)), ticks_(ticks) {
    timer_->setEnabled(false);
    connect(timer_.get(), &Timer::tick, this, &CalibrationRun::tick);
    LineShare& line = console_.exchange().line();
    connect(&line, &LineShare::freed, this, &CalibrationRun::tick);
    connect(&line, &LineShare::sampleReplied, this, &CalibrationRun::replied);
    connect(&line, &LineShare::sampleMissed, this, &CalibrationRun::missed);
    connect(&console_, &frmMain::lineLost, this,
            [this] { fail(QStringLiteral("串口已关闭或自动查找已开始，校准已停止")); });
}

CalibrationRun::~CalibrationRun() {
    stop();
}

QString CalibrationRun::start(const Settings& settings) {
    stop();
    if (!console_.exchange().portOpen()) {
        return QStringLiteral("串口未打开!");
    }
    settings_ = settings;
    idRead_ = false;
    channels_.clear();
    for (const int index : settings.channels) {
        Channel channel;
        channel.index = index;
        channels_.push_back(channel);
    }
    console_.exchange().line().setSharing(true);
    setPhase(Phase::ReadingOffsets);
    sendNext();
    return {};
}

void CalibrationRun::stop() {
    if (phase_ == Phase::Idle || phase_ == Phase::Sampled || phase_ == Phase::Done) {
        return;
    }
    release();
    setPhase(Phase::Idle);
}

void CalibrationRun::release() {
    timer_->setEnabled(false);
    awaiting_ = Awaiting::None;
    writes_.clear();
    // The trend shares the line too; it turns sharing off when it stops.
    TrendWindow* trend = console_.trendWindow();
    if (trend == nullptr || !trend->sampler().running()) {
        console_.exchange().line().setSharing(false);
    }
}

void CalibrationRun::write() {
    if (phase_ != Phase::Sampled) {
        return;
    }
    for (const Channel& channel : channels_) {
        if (channel.plan.refusal != device::CalibrationRefusal::None) {
            return;
        }
    }
    for (Channel& channel : channels_) {
        channel.offsetAfter = channel.plan.newOffset;
        if (channel.offsetAfter != channel.offsetBefore) {
            writes_.emplace_back(channel.index, channel.offsetAfter);
        }
    }
    restoring_ = false;
    console_.exchange().line().setSharing(true);
    setPhase(writes_.empty() ? Phase::SamplingAfter : Phase::Writing);
    sendNext();
}

void CalibrationRun::setPhase(Phase phase) {
    phase_ = phase;
    if (phase == Phase::SamplingBefore || phase == Phase::SamplingAfter) {
        roundStart_ = ticks_.now();
        sent_ = 0;
        answered_ = 0;
        round_.assign(channels_.size(), {});
        timer_->setInterval(settings_.interval);
        timer_->setEnabled(true);
    } else {
        timer_->setEnabled(false);
    }
    emit phaseChanged(phase);
}

void CalibrationRun::tick() {
    if (awaiting_ == Awaiting::None) {
        sendNext();
    }
}

void CalibrationRun::sendNext() {
    switch (phase_) {
    case Phase::ReadingOffsets:
        sendRead(idRead_ ? Awaiting::Offsets : Awaiting::Id, device::Quantity::RandomId);
        break;
    case Phase::SamplingBefore:
    case Phase::SamplingAfter: {
        // Sample k is due at start + k × interval; a late turn does not push the rest back.
        const auto elapsed = std::chrono::milliseconds(ticks_.now() - roundStart_);
        const auto due = std::min<long long>(settings_.samples,
                                             1 + elapsed.count() / settings_.interval.count());
        if (sent_ < due) {
            sendRead(Awaiting::Temperatures, device::Quantity::Temperature);
        }
        break;
    }
    case Phase::Writing:
        if (!writes_.empty()) {
            sendWrite(writes_.front().first, writes_.front().second);
        }
        break;
    default:
        break;
    }
}

void CalibrationRun::sendRead(Awaiting what, device::Quantity quantity) {
    if (what == Awaiting::Offsets) {
        quantity = device::Quantity::Offset;
    }
    const device::Read read = quantity == device::Quantity::RandomId ? device::Read{quantity, 1, 1}
                                                                     : device::ReadAll(quantity);
    switch (console_.SendSampleRequest(read, [this, &read](std::uint8_t station) {
        station_ = station;
        return device::ReadFrame(station, read);
    })) {
    case frmMain::SampleSend::Sent:
        awaiting_ = what;
        if (what == Awaiting::Temperatures) {
            ++sent_;
        }
        break;
    case frmMain::SampleSend::Busy:
        break;
    case frmMain::SampleSend::PortClosed:
        fail(QStringLiteral("串口已关闭，校准已停止"));
        break;
    case frmMain::SampleSend::BadAddress:
        fail(QStringLiteral("地址无效(0~255)，校准已停止"));
        break;
    }
}

void CalibrationRun::sendWrite(int channel, int tenths) {
    const auto sent = console_.SendSampleRequest(AwaitLogOnly{}, [&](std::uint8_t station) {
        return device::WriteFrame(station, device::Quantity::Offset, channel + 1,
                                  static_cast<std::uint16_t>(tenths))
            .value();
    });
    if (sent == frmMain::SampleSend::Sent) {
        awaiting_ = Awaiting::Write;
    } else if (sent != frmMain::SampleSend::Busy) {
        fail(QStringLiteral("串口已关闭，校准已停止"));
    }
}

void CalibrationRun::replied(const ByteArray& reply) {
    const Awaiting was = awaiting_;
    awaiting_ = Awaiting::None;
    switch (was) {
    case Awaiting::None:
        return;
    case Awaiting::Id: {
        const auto readings = ReadingsOf(device::Quantity::RandomId, reply);
        if (!readings || readings->empty()) {
            fail(QStringLiteral("读取ID失败，校准已停止"));
            return;
        }
        moduleId_ = static_cast<std::uint16_t>(readings->front().value);
        idRead_ = true;
        break;
    }
    case Awaiting::Offsets: {
        const auto readings = ReadingsOf(device::Quantity::Offset, reply);
        if (!readings || readings->size() < 4) {
            fail(QStringLiteral("读取偏移值失败，校准已停止"));
            return;
        }
        for (Channel& channel : channels_) {
            channel.offsetBefore = (*readings)[static_cast<std::size_t>(channel.index)].value;
            channel.offsetAfter = channel.offsetBefore;
        }
        setPhase(Phase::SamplingBefore);
        break;
    }
    case Awaiting::Temperatures: {
        const auto readings = ReadingsOf(device::Quantity::Temperature, reply);
        Sample sample;
        if (readings && readings->size() == 4) {
            ++answered_;
            sample.emplace();
            for (std::size_t i = 0; i < channels_.size(); ++i) {
                const device::Reading& reading =
                    (*readings)[static_cast<std::size_t>(channels_[i].index)];
                if (reading.status == device::Status::Value) {
                    round_[i].tenths.push_back(reading.value);
                    sample->push_back(reading.value);
                } else {
                    round_[i].inError = true;
                    sample->push_back(std::nullopt);
                }
            }
        }
        emit sampled(sent_, sample);
        if (sent_ >= settings_.samples) {
            roundDone();
            return;
        }
        break;
    }
    case Awaiting::Write: {
        const device::ReplyDecode decoded = device::DecodeFrame(reply);
        if (!decoded.framed || decoded.exception) {
            fail(QStringLiteral("模块拒绝写入偏移值，校准已停止"));
            return;
        }
        writes_.pop_front();
        if (writes_.empty()) {
            if (restoring_) {
                release();
                setPhase(Phase::Done);
                return;
            }
            setPhase(Phase::SamplingAfter);
        }
        break;
    }
    }
    sendNext();
}

void CalibrationRun::missed() {
    const Awaiting was = awaiting_;
    if (was == Awaiting::None) {
        return;
    }
    if (was == Awaiting::Temperatures) {
        // A failed sample is a gap, never a value.
        awaiting_ = Awaiting::None;
        emit sampled(sent_, std::nullopt);
        if (sent_ >= settings_.samples) {
            roundDone();
        }
        return;
    }
    fail(was == Awaiting::Write ? QStringLiteral("写入偏移值无应答，校准已停止")
                                : QStringLiteral("模块无应答，校准已停止"));
}

void CalibrationRun::roundDone() {
    timer_->setEnabled(false);
    if (answered_ < 2) {
        fail(QStringLiteral("采样无应答(%1/%2)，校准已停止").arg(answered_).arg(settings_.samples));
        return;
    }
    if (phase_ == Phase::SamplingBefore) {
        for (std::size_t i = 0; i < channels_.size(); ++i) {
            channels_[i].before = round_[i];
            channels_[i].plan =
                device::PlanCalibration(round_[i], channels_[i].offsetBefore,
                                        settings_.referenceTenths, settings_.maxSpreadTenths);
        }
        release();
        setPhase(Phase::Sampled);
        return;
    }
    for (std::size_t i = 0; i < channels_.size(); ++i) {
        Channel& channel = channels_[i];
        channel.after = round_[i];
        const int change = channel.offsetAfter - channel.offsetBefore;
        const bool followed = change == 0 || round_[i].inError || round_[i].tenths.empty() ||
                              device::FollowedOffset(channel.before.Mean(), change,
                                                     round_[i].Mean(), settings_.maxSpreadTenths);
        channel.result = round_[i].inError ? "in error after" : followed ? "ok" : "restored";
        if (!followed) {
            writes_.emplace_back(channel.index, channel.offsetBefore);
            channel.offsetAfter = channel.offsetBefore;
        }
    }
    if (writes_.empty()) {
        release();
        setPhase(Phase::Done);
        return;
    }
    restoring_ = true;
    setPhase(Phase::Writing);
    sendNext();
}

void CalibrationRun::fail(const QString& reason) {
    if (phase_ == Phase::Idle || phase_ == Phase::Done) {
        return;
    }
    release();
    setPhase(Phase::Idle);
    emit failed(reason);
}
