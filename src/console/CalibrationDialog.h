// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "console/CalibrationRun.h"

#include <QWidget>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QSpinBox;
class frmMain;

// The "校准" window: choose channels, enter the reference, watch the samples come
// with each channel's mean and spread, 计算 shows the new offsets (or why not, as
// tmctl calibrate refuses), 写入 writes them and samples again; the same CSV
// record as tmctl's.
class CalibrationDialog : public QWidget {
    Q_OBJECT
public:
    using WallClock = std::function<std::int64_t()>;
    using PortName = std::function<QString()>;

    CalibrationDialog(frmMain& console, std::unique_ptr<Timer> timer, TickCounter& ticks,
                      WallClock wallClockMs, PortName portName, QWidget* parent = nullptr);
    ~CalibrationDialog() override;

    CalibrationRun& run() { return run_; }

    std::array<QCheckBox*, 4> chkChannel{};
    QLineEdit* txtReference = nullptr;
    QSpinBox* spnSamples = nullptr;
    QSpinBox* spnInterval = nullptr;
    QLineEdit* txtMaxSpread = nullptr;
    QLineEdit* txtRecord = nullptr;
    QPushButton* cmdSample = nullptr;
    QPushButton* cmdCompute = nullptr;
    QPushButton* cmdWrite = nullptr;
    QPlainTextEdit* txtSamples = nullptr;
    std::array<QLabel*, 4> lblMean{};
    std::array<QLabel*, 4> lblSpread{};
    std::array<QLabel*, 4> lblOffset{};
    std::array<QLabel*, 4> lblAfter{};
    QLabel* lblStatus = nullptr;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void buildControls();
    void startSampling();
    void compute();
    void sampled(int number, const CalibrationRun::Sample& sample);
    void phaseChanged(CalibrationRun::Phase phase);
    void showStatus(const QString& text, bool error = false);
    void showRound();
    void finished();

    CalibrationRun run_;
    WallClock wallClockMs_;
    PortName portName_;
    bool computed_ = false;
};
