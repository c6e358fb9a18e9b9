// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "console/TrendChart.h"

#include "console/TrendPlot.h"
#include "console/TrendStore.h"
#include "console/TrendTicks.h"

#include <QDateTime>
#include <QMouseEvent>
#include <QRubberBand>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <qcustomplot.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// A single sample still gets a readable time axis.
constexpr std::int64_t kMinSpanMs = 10'000;
// Degrees kept above and below the data.
constexpr double kValueMargin = 0.5;
// A drag shorter than this along an axis leaves that axis as it is: a click
// or a sideways drag is no zoom of the values.
constexpr int kMinDragPixels = 5;
// Value-axis ticks at least this far apart.
constexpr double kMinTickPixels = 40.0;
// One wheel notch.
constexpr double kWheelNotchEighths = 120.0;
// The plot's keys are seconds since the epoch, as its date-time axis takes them.
constexpr double kMsPerKey = 1000.0;
// A run of one sample has no line: a dot shows it.
constexpr double kLoneSampleDot = 5.0;

const QString kMouseHelp =
    QStringLiteral("左键拖出矩形: 放大该区域\n滚轮: 缩放时间轴\n中键拖动或 Shift+左键拖动: 平移\n"
                   "显示全部: 复位并跟随最新数据");

} // namespace

const std::array<QColor, TrendSample::kChannels> TrendChart::kColours = {
    QColor(220, 30, 30), QColor(0, 140, 0), QColor(0, 70, 230), QColor(200, 120, 0)};

TrendChart::TrendChart(QWidget* parent) : QWidget(parent), plot_(new QCustomPlot(this)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(plot_);
    // Exact colours, and one-pixel lines that cost no smoothing.
    plot_->setNotAntialiasedElements(QCP::aeAll);
    plot_->setAutoAddPlottableToLegend(false);
    plot_->legend->setVisible(false);
    auto ticker = QSharedPointer<QCPAxisTickerDateTime>::create();
    ticker->setDateTimeFormat(QStringLiteral("HH:mm:ss"));
    ticker->setTickCount(6);
    plot_->xAxis->setTicker(ticker);
    plot_->xAxis->setLabel(QStringLiteral("时间"));
    valueTicks_ = QSharedPointer<QCPAxisTickerFixed>::create();
    valueTicks_->setScaleStrategy(QCPAxisTickerFixed::ssNone);
    plot_->yAxis->setTicker(valueTicks_);
    plot_->yAxis->setLabel(QStringLiteral("温度(℃)"));
    plot_->yAxis->setNumberFormat(QStringLiteral("f"));
    for (std::size_t c = 0; c < TrendSample::kChannels; ++c) {
        addRun(c);
    }
    plot_->setToolTip(kMouseHelp);
    plot_->installEventFilter(this);
    band_ = new QRubberBand(QRubberBand::Rectangle, plot_);
    band_->hide();
}

void TrendChart::addRun(std::size_t channel) {
    QCPGraph* graph = plot_->addGraph();
    graph->setPen(QPen(kColours.at(channel), 1));
    graph->setName(QStringLiteral("CH%1").arg(channel + 1));
    runs_.at(channel).push_back({graph, {}});
}

void TrendChart::setChannelShown(std::size_t channel, bool shown) {
    shown_.at(channel) = shown;
}

void TrendChart::setShowAll(bool all) {
    all_ = all;
}

void TrendChart::resetZoom() {
    zoom_.reset();
}

QWidget* TrendChart::viewport() const {
    return plot_;
}

QRect TrendChart::plotArea() const {
    return plot_->axisRect()->rect();
}

TrendPlot::View TrendChart::timeAxis() const {
    return timeAxis_;
}

void TrendChart::setTimeAxis(std::int64_t fromMs, std::int64_t toMs) {
    timeAxis_ = {fromMs, toMs};
    plot_->xAxis->setRange(static_cast<double>(fromMs) / kMsPerKey,
                           static_cast<double>(toMs) / kMsPerKey);
}

void TrendChart::redraw(const TrendStore& store) {
    TrendPlot::View view = TrendPlot::TimeRange(
        store, all_, std::chrono::duration_cast<std::chrono::milliseconds>(kDefaultSpan).count(),
        kMinSpanMs);
    // Zoomed, the lines run on to the samples just outside the view, so that
    // they reach its edges.
    TrendPlot::View drawn = view;
    if (const auto& time = zoom_.time()) {
        view = {std::llround(time->low), std::llround(time->high)};
        const std::vector<TrendSample>& samples = store.samples();
        const std::size_t first = store.firstAtOrAfter(view.fromMs);
        const std::size_t end = store.firstAtOrAfter(view.toMs + 1);
        drawn = {first > 0 ? samples[first - 1].timeMs : view.fromMs,
                 end < samples.size() ? samples[end].timeMs : view.toMs};
    }
    // A bucket's low and high every two pixels: what a line one pixel wide
    // can show.
    const auto width = static_cast<std::size_t>(std::max(plotArea().width(), 0));
    const std::size_t maxPoints =
        std::clamp<std::size_t>(width, kMinPointsPerChannel, kMaxPointsPerChannel);
    double low = std::numeric_limits<double>::max();
    double high = std::numeric_limits<double>::lowest();
    for (std::size_t c = 0; c < TrendSample::kChannels; ++c) {
        std::vector<QList<QPointF>> runs;
        if (shown_[c]) {
            runs = TrendPlot::Runs(store, c, drawn, maxPoints);
        }
        std::vector<Run>& graphs = runs_[c];
        while (graphs.size() < runs.size()) {
            addRun(c);
        }
        for (std::size_t i = 0; i < graphs.size(); ++i) {
            const QList<QPointF> points = i < runs.size() ? runs[i] : QList<QPointF>();
            for (const QPointF& point : points) {
                low = std::min(low, point.y());
                high = std::max(high, point.y());
            }
            // Only a changed run is handed over again: in the whole-run view a
            // new sample changes the last run alone.
            Run& run = graphs[i];
            if (run.points == points) {
                continue;
            }
            QVector<double> keys;
            QVector<double> values;
            keys.reserve(points.size());
            values.reserve(points.size());
            for (const QPointF& point : points) {
                keys.push_back(point.x() / kMsPerKey);
                values.push_back(point.y());
            }
            run.graph->setData(keys, values, true);
            run.graph->setScatterStyle(
                points.size() == 1 ? QCPScatterStyle(QCPScatterStyle::ssDisc, kLoneSampleDot)
                                   : QCPScatterStyle(QCPScatterStyle::ssNone));
            run.points = points;
        }
    }
    if (low > high) {
        low = 0.0;
        high = 0.0;
    }
    const int maxIntervals =
        std::clamp(static_cast<int>(plotArea().height() / kMinTickPixels), 2, 10);
    const TrendTicks::Ticks ticks =
        zoom_.value() ? TrendTicks::Within(zoom_.value()->low, zoom_.value()->high, maxIntervals)
                      : TrendTicks::Fit(low - kValueMargin, high + kValueMargin, maxIntervals);
    plot_->yAxis->setRange(ticks.low, ticks.high);
    valueTicks_->setTickStep(ticks.step);
    plot_->yAxis->setNumberPrecision(ticks.decimals);
    if (zoom_.time()) {
        setTimeAxis(view.fromMs, view.toMs);
    } else if (store.empty()) {
        const std::int64_t now = QDateTime::currentMSecsSinceEpoch();
        setTimeAxis(now - kMinSpanMs, now);
    } else {
        setTimeAxis(view.fromMs, axisEndMs(view));
    }
    plot_->replot();
}

std::int64_t TrendChart::axisEndMs(const TrendPlot::View& view) {
    if (!all_) {
        return view.toMs;
    }
    // The whole run's axis reaches a tenth beyond the data and moves only
    // when the data reach its end, so that the axis does not creep.
    const std::int64_t span = view.toMs - view.fromMs;
    if (view.fromMs != allFromMs_ || view.toMs > allEndMs_ || allEndMs_ - view.toMs > span / 5) {
        allFromMs_ = view.fromMs;
        allEndMs_ = view.toMs + span / 10;
    }
    return allEndMs_;
}

std::size_t TrendChart::pointsDrawn() const {
    std::size_t points = 0;
    for (const auto& runs : runs_) {
        for (const Run& run : runs) {
            points += static_cast<std::size_t>(run.graph->dataCount());
        }
    }
    return points;
}

QPixmap TrendChart::picture() {
    QCPLegend* legend = plot_->legend;
    legend->clearItems();
    for (std::size_t c = 0; c < TrendSample::kChannels; ++c) {
        if (shown_[c]) {
            runs_[c].front().graph->addToLegend();
        }
    }
    legend->setVisible(true);
    plot_->replot(QCustomPlot::rpImmediateRefresh);
    QPixmap pixmap = plot_->grab();
    legend->setVisible(false);
    plot_->replot(QCustomPlot::rpImmediateRefresh);
    return pixmap;
}

QPointF TrendChart::valueAt(QPoint viewPoint) const {
    return {plot_->xAxis->pixelToCoord(viewPoint.x()) * kMsPerKey,
            plot_->yAxis->pixelToCoord(viewPoint.y())};
}

// What the zoom holds, where it holds it: the axis shows it rounded to the
// millisecond, and a pan from there would widen the view a little each time.
TrendZoom::Range TrendChart::shownTime() const {
    return zoom_.time().value_or(TrendZoom::Range{static_cast<double>(timeAxis_.fromMs),
                                                  static_cast<double>(timeAxis_.toMs)});
}

TrendZoom::Range TrendChart::shownValue() const {
    return zoom_.value().value_or(
        TrendZoom::Range{plot_->yAxis->range().lower, plot_->yAxis->range().upper});
}

bool TrendChart::eventFilter(QObject* watched, QEvent* event) {
    if (watched == plot_) {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
            return mousePress(static_cast<QMouseEvent*>(event));
        case QEvent::MouseMove:
            return mouseMove(static_cast<QMouseEvent*>(event));
        case QEvent::MouseButtonRelease:
            return mouseRelease(static_cast<QMouseEvent*>(event));
        case QEvent::Wheel:
            return wheel(static_cast<QWheelEvent*>(event));
        default:
            break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

bool TrendChart::mousePress(QMouseEvent* event) {
    const QPoint at = event->position().toPoint();
    const bool pan = event->button() == Qt::MiddleButton ||
                     (event->button() == Qt::LeftButton && event->modifiers() & Qt::ShiftModifier);
    if (pan) {
        panFrom_ = at;
    } else if (event->button() == Qt::LeftButton) {
        bandOrigin_ = at;
        band_->setGeometry(QRect(at, QSize()));
        band_->show();
    } else {
        return false;
    }
    return true;
}

bool TrendChart::mouseMove(QMouseEvent* event) {
    const QPoint at = event->position().toPoint();
    if (panFrom_) {
        // The data under the pointer when the drag began stay under it.
        const QPointF from = valueAt(*panFrom_);
        const QPointF to = valueAt(at);
        zoom_.pan(from.x() - to.x(), from.y() - to.y(), shownTime(), shownValue());
        panFrom_ = at;
        emit viewChanged();
    } else if (band_->isVisible()) {
        band_->setGeometry(QRect(bandOrigin_, at).normalized());
    } else {
        return false;
    }
    return true;
}

bool TrendChart::mouseRelease(QMouseEvent* event) {
    if (panFrom_) {
        panFrom_.reset();
    } else if (band_->isVisible()) {
        band_->hide();
        const QRect rect = QRect(bandOrigin_, event->position().toPoint()).normalized();
        const bool wide = rect.width() >= kMinDragPixels;
        const bool tall = rect.height() >= kMinDragPixels;
        if (wide || tall) {
            const QPointF a = valueAt(rect.topLeft());
            const QPointF b = valueAt(rect.bottomRight());
            zoom_.zoomTo(wide ? TrendZoom::Range{a.x(), b.x()} : shownTime(),
                         tall ? TrendZoom::Range{b.y(), a.y()} : shownValue());
            emit viewChanged();
        }
    } else {
        return false;
    }
    return true;
}

bool TrendChart::wheel(QWheelEvent* event) {
    const double notches = event->angleDelta().y() / kWheelNotchEighths;
    if (notches == 0.0) {
        return false;
    }
    zoom_.wheel(notches, valueAt(event->position().toPoint()).x(), shownTime());
    emit viewChanged();
    return true;
}
