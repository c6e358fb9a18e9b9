// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "device/Calibration.h"
#include "device/Quantities.h"
#include "modbus/ByteArray.h"

#include <QObject>
#include <QString>

#include <array>
#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <vector>

class TickCounter;
class Timer;
class frmMain;

// A calibration through the console: the offsets read, the chosen channels sampled
// at an interval, then, once written, sampled again; a channel that did not follow
// its new offset gets its old one back. Every request goes out in a sample turn on
// the console's line, as the trend's samples do, so that it takes turns with the
// trend and the buttons, and the window shows each reply in its fields.
class CalibrationRun : public QObject {
    Q_OBJECT
public:
    struct Settings {
        std::vector<int> channels; // 0..3
        int referenceTenths = 0;
        int samples = 10;
        std::chrono::milliseconds interval{1000};
        int maxSpreadTenths = 3;
    };

    enum class Phase {
        Idle,
        ReadingOffsets,
        SamplingBefore,
        Sampled,
        Writing,
        SamplingAfter,
        Done
    };

    // One sample: each chosen channel's tenths, nothing for a channel in error; no
    // sample at all when its read failed.
    using Sample = std::optional<std::vector<std::optional<int>>>;

    struct Channel {
        int index = 0;
        int offsetBefore = 0;
        device::CalibrationRound before;
        device::CalibrationPlan plan;
        std::optional<device::CalibrationRound> after;
        int offsetAfter = 0;
        std::string result;
    };

    CalibrationRun(frmMain& console, std::unique_ptr<Timer> timer, TickCounter& ticks,
                   QObject* parent = nullptr);
    ~CalibrationRun() override;

    // Reads the offsets, then samples; empty, or why it cannot start.
    QString start(const Settings& settings);
    // After sampling, with every channel planned: writes the new offsets, samples again.
    void write();
    void stop();

    Phase phase() const { return phase_; }
    const Settings& settings() const { return settings_; }
    const std::vector<Channel>& channels() const { return channels_; }
    std::uint16_t moduleId() const { return moduleId_; }
    // The station the requests went to: the window's station address.
    std::uint8_t station() const { return station_; }

signals:
    void sampled(int number, const Sample& sample); // number from 1, per round
    void phaseChanged(Phase phase);
    // Stopped on its own; `reason` is shown to the user.
    void failed(const QString& reason);

private:
    enum class Awaiting { None, Id, Offsets, Temperatures, Write };

    void setPhase(Phase phase);
    void tick();
    void sendNext();
    void sendRead(Awaiting what, device::Quantity quantity);
    void sendWrite(int channel, int tenths);
    void replied(const ByteArray& reply);
    void missed();
    void roundDone();
    void fail(const QString& reason);
    // Lets go of the line: timer off, nothing awaited, sharing as the trend needs it.
    void release();

    frmMain& console_;
    std::unique_ptr<Timer> timer_;
    TickCounter& ticks_;
    Settings settings_;
    Phase phase_ = Phase::Idle;
    Awaiting awaiting_ = Awaiting::None;
    std::vector<Channel> channels_;
    std::uint16_t moduleId_ = 0;
    bool idRead_ = false;
    std::uint8_t station_ = 0;
    // The round of samples under way: when it began, how many went out and came back.
    std::uint32_t roundStart_ = 0;
    int sent_ = 0;
    int answered_ = 0;
    std::vector<device::CalibrationRound> round_;
    // Writes still to go out, each a channel and its offset.
    std::deque<std::pair<int, int>> writes_;
    bool restoring_ = false;
};
