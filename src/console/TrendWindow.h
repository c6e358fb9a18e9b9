// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "console/TrendRecord.h"
#include "console/TrendSampler.h"

#include <QWidget>

#include <array>
#include <chrono>
#include <memory>

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class TrendChart;
class frmMain;

// The "温度曲线" window: the four channels' temperatures over time, sampled by
// a TrendSampler through the console, with each channel's latest value and
// extremes since 清除, CSV and PNG export and an optional record file.
// Closing it stops the sampling; the samples stay until 清除.
class TrendWindow : public QWidget {
    Q_OBJECT
public:
    static constexpr std::array<int, 6> kIntervalsSeconds = {1, 2, 5, 10, 30, 60};

    TrendWindow(frmMain& console, std::unique_ptr<Timer> slotTimer, TickCounter& ticks,
                TrendSampler::WallClock wallClockMs, QWidget* parent = nullptr);
    ~TrendWindow() override;

    TrendSampler& sampler() { return sampler_; }

    // Empty on success, otherwise the error, which the status line shows too.
    QString exportCsv(const QString& path);
    QString exportPng(const QString& path);
    QString startRecord(const QString& path);
    void stopRecord();

    QPushButton* cmdStart = nullptr;
    QComboBox* cboInterval = nullptr;
    QPushButton* cmdClear = nullptr;
    QCheckBox* chkAll = nullptr;
    QPushButton* cmdExportCsv = nullptr;
    QPushButton* cmdExportPng = nullptr;
    QCheckBox* chkRecord = nullptr;
    QLabel* lblStatus = nullptr;
    std::array<QCheckBox*, TrendSample::kChannels> chkChannel{};
    std::array<QLabel*, TrendSample::kChannels> lblLatest{};
    std::array<QLabel*, TrendSample::kChannels> lblMin{};
    std::array<QLabel*, TrendSample::kChannels> lblMax{};

    TrendChart* chart = nullptr;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void buildControls();
    void startStop();
    void intervalChanged();
    using Export = QString (TrendWindow::*)(const QString& path);
    // The button asks for a file, under its own caption, and writes it.
    void offerExport(QPushButton* button, const QString& suggested, const QString& filter,
                     Export write);
    // Starts on the chosen interval; a refusal shows in the status line.
    void startSampling();
    void clearSamples();
    void allClicked();
    void recordToggled(bool on);
    void added(const TrendSample& sample);
    void stoppedBy(const QString& reason);
    void updatePlot();
    void showRunState();
    void showValues(const TrendSample* latest);
    void setStatus(const QString& text, bool alert);
    std::chrono::milliseconds chosenInterval() const;

    TrendSampler sampler_;
    TrendRecord record_;
};
