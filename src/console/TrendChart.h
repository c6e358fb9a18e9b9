// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "console/TrendPlot.h"
#include "console/TrendSample.h"
#include "console/TrendZoom.h"

#include <QColor>
#include <QList>
#include <QPointF>
#include <QSharedPointer>
#include <QWidget>

#include <array>
#include <chrono>
#include <cstddef>
#include <optional>
#include <vector>

class QCPAxisTickerFixed;
class QCPGraph;
class QCustomPlot;
class QRubberBand;
class TrendStore;

// The trend's plot (QCustomPlot, the same on Linux and Windows): each channel in
// its own colour against local time, the axes following the data until the user
// zooms or pans. It draws a bounded number of points whatever the number of
// samples (see TrendPlot), so a redraw costs about the same for a day of samples
// as for ten minutes.
//
// Mouse: drag a rectangle with the left button to zoom into it; the wheel
// zooms the time axis about the pointer; drag with the middle button, or the
// left with Shift held, to pan. A zoomed plot stays where it is as samples
// come; resetZoom() (the window's 显示全部) makes it follow again.
class TrendChart : public QWidget {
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

    bool zoomed() const { return zoom_.zoomed(); }
    const TrendZoom& zoom() const { return zoom_; }
    void resetZoom();
    // The plot with its legend (CH1 to CH4 in their colours, those shown), for
    // a picture that tells its lines apart on its own.
    QPixmap picture();

    // The widget that draws the plot and takes the mouse.
    QWidget* viewport() const;
    // Where the axes meet and the lines are drawn, in the viewport.
    QRect plotArea() const;
    // The time axis's ends, milliseconds since the epoch.
    TrendPlot::View timeAxis() const;

signals:
    // The user zoomed or panned: the samples need drawing anew.
    void viewChanged();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool mousePress(QMouseEvent* event);
    bool mouseMove(QMouseEvent* event);
    bool mouseRelease(QMouseEvent* event);
    bool wheel(QWheelEvent* event);
    std::int64_t axisEndMs(const TrendPlot::View& view);
    void setTimeAxis(std::int64_t fromMs, std::int64_t toMs);
    void addRun(std::size_t channel);
    // A point of the viewport in data units: x milliseconds since the epoch, y degrees.
    QPointF valueAt(QPoint viewPoint) const;
    TrendZoom::Range shownTime() const;
    TrendZoom::Range shownValue() const;

    TrendZoom zoom_;
    QCustomPlot* plot_ = nullptr;
    // The value axis's ticks, a step that redraw() sets from TrendTicks.
    QSharedPointer<QCPAxisTickerFixed> valueTicks_;
    QRubberBand* band_ = nullptr;
    QPoint bandOrigin_;
    std::optional<QPoint> panFrom_;

    std::array<bool, TrendSample::kChannels> shown_{true, true, true, true};
    bool all_ = false;
    std::int64_t allFromMs_ = 0;
    std::int64_t allEndMs_ = 0;
    // The time axis as set, to the millisecond: the plot keeps it in seconds.
    TrendPlot::View timeAxis_;
    // Each channel's line is a set of graphs, one per run between gaps, with
    // the points each holds.
    struct Run {
        QCPGraph* graph = nullptr;
        QList<QPointF> points;
    };
    std::array<std::vector<Run>, TrendSample::kChannels> runs_;
};
