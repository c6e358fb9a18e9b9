#pragma once

#include "console/TrendRecord.h"
#include "console/TrendSampler.h"

#include <QWidget>

#include <array>
#include <chrono>
#include <memory>
#include <vector>

class QCheckBox;
class QChart;
class QChartView;
class QComboBox;
class QDateTimeAxis;
class QLabel;
class QLineSeries;
class QPushButton;
class QValueAxis;
class frmMain;

// The "温度曲线" window: the four channels' temperatures over time, sampled by
// a TrendSampler through the console, with each channel's latest value and
// extremes since 清除, CSV and PNG export and an optional record file.
// Closing it stops the sampling; the samples stay until 清除.
class TrendWindow : public QWidget {
    Q_OBJECT
public:
    static constexpr std::array<int, 6> kIntervalsSeconds = {1, 2, 5, 10, 30, 60};
    // The time axis shows this much by default, everything when asked.
    static constexpr std::chrono::minutes kDefaultSpan{10};
    // Points drawn a channel at most: about two a pixel across a wide plot.
    static constexpr std::size_t kMaxPointsPerChannel = 2000;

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

    // Redraws the plot from the samples; called for each new sample.
    void updatePlot();
    // Points the plot holds now, all channels: the drawing's size.
    std::size_t pointsDrawn() const;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void buildControls();
    void startStop();
    void intervalChanged();
    void clearSamples();
    void recordToggled(bool on);
    void added(const TrendSample& sample);
    void stoppedBy(const QString& reason);
    void showRunState();
    void showValues(const TrendSample* latest);
    void setStatus(const QString& text, bool alert);
    std::chrono::milliseconds chosenInterval() const;

    TrendSampler sampler_;
    TrendRecord record_;
    QChart* chart_ = nullptr;
    QChartView* view_ = nullptr;
    QDateTimeAxis* timeAxis_ = nullptr;
    QValueAxis* valueAxis_ = nullptr;
    // Each channel's line is a set of series, one per run between gaps.
    std::array<std::vector<QLineSeries*>, TrendSample::kChannels> runs_;
};
