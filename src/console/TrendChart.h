#pragma once

#include "console/TrendPlot.h"
#include "console/TrendSample.h"

#include <QChartView>

#include <array>
#include <chrono>
#include <cstddef>
#include <vector>

class QDateTimeAxis;
class QLineSeries;
class QValueAxis;
class TrendStore;

// The trend's plot: each channel in its own colour against local time, the
// axes following the data. It draws a bounded number of points whatever the
// number of samples (see TrendPlot), so a redraw costs about the same for a
// day of samples as for ten minutes.
class TrendChart : public QChartView {
    Q_OBJECT
public:
    // The time axis shows this much by default, everything when asked.
    static constexpr std::chrono::minutes kDefaultSpan{10};
    // Points drawn a channel: one a pixel of the plot's width, within these.
    static constexpr std::size_t kMinPointsPerChannel = 400;
    static constexpr std::size_t kMaxPointsPerChannel = 4000;
    static const std::array<QColor, TrendSample::kChannels> kColours;

    explicit TrendChart(QWidget* parent = nullptr);

    void setChannelShown(std::size_t channel, bool shown);
    void setShowAll(bool all);
    // Draws the samples anew.
    void redraw(const TrendStore& store);
    // Points the plot holds now, all channels.
    std::size_t pointsDrawn() const;

private:
    std::int64_t axisEndMs(const TrendPlot::View& view);
    void addRun(std::size_t channel);

    QChart* chart_ = nullptr;
    QDateTimeAxis* timeAxis_ = nullptr;
    QValueAxis* valueAxis_ = nullptr;
    std::array<bool, TrendSample::kChannels> shown_{true, true, true, true};
    bool all_ = false;
    std::int64_t allFromMs_ = 0;
    std::int64_t allEndMs_ = 0;
    // Each channel's line is a set of series, one per run between gaps.
    std::array<std::vector<QLineSeries*>, TrendSample::kChannels> runs_;
};
