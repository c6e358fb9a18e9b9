// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "console/TrendCadence.h"
#include "console/TrendStore.h"
#include "modbus/ByteArray.h"

#include <QObject>
#include <QString>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

class Exchange;
class TickCounter;
class Timer;
class frmMain;

// A trend run: on its own timer, at start + k × interval, the console's own
// read-all request goes out through the console (so the channel fields and
// the monitor show it) when the exchange gives it a turn on the line, and its
// reply, or its absence, becomes a sample.
class TrendSampler : public QObject {
    Q_OBJECT
public:
    using WallClock = std::function<std::int64_t()>;

    TrendSampler(frmMain& console, std::unique_ptr<Timer> slotTimer, TickCounter& ticks,
                 WallClock wallClockMs, QObject* parent = nullptr);
    ~TrendSampler() override;

    // Empty on success, otherwise why it could not start.
    QString start(std::chrono::milliseconds interval);
    // Stops taking samples; a reply still awaited keeps the line until it is handled.
    void stop();
    bool running() const { return running_; }

    const TrendStore& store() const { return store_; }
    void clear();
    // Samples skipped because the line was busy for their whole interval.
    std::int64_t skipped() const;

signals:
    void sampleAdded(const TrendSample& sample);
    // Stopped by itself; `reason` is shown to the user.
    void stoppedBy(const QString& reason);

private:
    std::chrono::milliseconds elapsed() const;
    void slotDue();
    void takeSample();
    void replied(const ByteArray& reply);
    void missed();
    void record(const TrendSample& sample);
    void stopBy(const QString& reason);

    frmMain& console_;
    Exchange& exchange_;
    std::unique_ptr<Timer> slotTimer_;
    TickCounter& ticks_;
    WallClock wallClockMs_;
    TrendStore store_;
    std::optional<TrendCadence> cadence_;
    std::uint32_t startTick_ = 0;
    bool running_ = false;
    std::int64_t skippedAtStop_ = 0;
    // The time of the sample whose reply is awaited.
    std::optional<std::int64_t> awaitedMs_;
};
