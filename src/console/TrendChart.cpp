#include "console/TrendChart.h"

#include "console/TrendPlot.h"
#include "console/TrendStore.h"
#include "console/TrendTicks.h"

#include <QChart>
#include <QDateTime>
#include <QDateTimeAxis>
#include <QGraphicsLayout>
#include <QLegendMarker>
#include <QLineSeries>
#include <QMouseEvent>
#include <QRubberBand>
#include <QValueAxis>
#include <QWheelEvent>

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

const QString kMouseHelp =
    QStringLiteral("左键拖出矩形: 放大该区域\n滚轮: 缩放时间轴\n中键拖动或 Shift+左键拖动: 平移\n"
                   "显示全部: 复位并跟随最新数据");

} // namespace

const std::array<QColor, TrendSample::kChannels> TrendChart::kColours = {
    QColor(220, 30, 30), QColor(0, 140, 0), QColor(0, 70, 230), QColor(200, 120, 0)};

TrendChart::TrendChart(QWidget* parent) : QChartView(new QChart(), parent) {
    chart_ = chart();
    chart_->legend()->hide();
    timeAxis_ = new QDateTimeAxis(chart_);
    timeAxis_->setFormat(QStringLiteral("HH:mm:ss"));
    timeAxis_->setTitleText(QStringLiteral("时间"));
    timeAxis_->setTickCount(6);
    valueAxis_ = new QValueAxis(chart_);
    valueAxis_->setTitleText(QStringLiteral("温度(℃)"));
    valueAxis_->setLabelFormat(QStringLiteral("%.1f"));
    chart_->addAxis(timeAxis_, Qt::AlignBottom);
    chart_->addAxis(valueAxis_, Qt::AlignLeft);
    // A time axis that has no series when the chart is first shown is never
    // laid out, so each channel has its first line from the start.
    for (std::size_t c = 0; c < TrendSample::kChannels; ++c) {
        addRun(c);
    }
    chart_->legend()->setAlignment(Qt::AlignTop);
    setRenderHint(QPainter::Antialiasing, false);
    setToolTip(kMouseHelp);
    band_ = new QRubberBand(QRubberBand::Rectangle, viewport());
    band_->hide();
}

void TrendChart::addRun(std::size_t channel) {
    auto* line = new QLineSeries(chart_);
    // One pixel wide: a wider pen goes through the stroker, which costs
    // several times as much for every segment drawn.
    QPen pen(kColours.at(channel), 1);
    pen.setCosmetic(true);
    line->setPen(pen);
    chart_->addSeries(line);
    line->attachAxis(timeAxis_);
    line->attachAxis(valueAxis_);
    std::vector<QLineSeries*>& runs = runs_.at(channel);
    // The legend names each channel once, by its first run.
    if (runs.empty()) {
        line->setName(QStringLiteral("CH%1").arg(channel + 1));
    } else {
        for (QLegendMarker* marker : chart_->legend()->markers(line)) {
            marker->setVisible(false);
        }
    }
    runs.push_back(line);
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
    // can show. Every point drawn costs the chart a stroke for its shape too.
    const auto width = static_cast<std::size_t>(std::max(chart_->plotArea().width(), 0.0));
    const std::size_t maxPoints =
        std::clamp<std::size_t>(width, kMinPointsPerChannel, kMaxPointsPerChannel);
    double low = std::numeric_limits<double>::max();
    double high = std::numeric_limits<double>::lowest();
    for (std::size_t c = 0; c < TrendSample::kChannels; ++c) {
        std::vector<QList<QPointF>> runs;
        if (shown_[c]) {
            runs = TrendPlot::Runs(store, c, drawn, maxPoints);
        }
        std::vector<QLineSeries*>& series = runs_[c];
        while (series.size() < runs.size()) {
            addRun(c);
        }
        for (std::size_t i = 0; i < series.size(); ++i) {
            if (i < runs.size()) {
                for (const QPointF& point : runs[i]) {
                    low = std::min(low, point.y());
                    high = std::max(high, point.y());
                }
                // A run of one sample has no line to draw: its point shows it.
                series[i]->setPointsVisible(runs[i].size() == 1);
                // Only a changed run is laid out again: in the whole-run view
                // a new sample changes the last run alone.
                if (series[i]->points() != runs[i]) {
                    series[i]->replace(runs[i]);
                }
            } else if (series[i]->count() > 0) {
                series[i]->clear();
            }
        }
    }
    if (low > high) {
        low = 0.0;
        high = 0.0;
    }
    const int maxIntervals =
        std::clamp(static_cast<int>(chart_->plotArea().height() / kMinTickPixels), 2, 10);
    const TrendTicks::Ticks ticks =
        zoom_.value() ? TrendTicks::Within(zoom_.value()->low, zoom_.value()->high, maxIntervals)
                      : TrendTicks::Fit(low - kValueMargin, high + kValueMargin, maxIntervals);
    valueAxis_->setRange(ticks.low, ticks.high);
    valueAxis_->setTickType(QValueAxis::TicksDynamic);
    valueAxis_->setTickAnchor(0.0);
    valueAxis_->setTickInterval(ticks.step);
    valueAxis_->setLabelFormat(QStringLiteral("%.%1f").arg(ticks.decimals));
    if (zoom_.time()) {
        timeAxis_->setRange(QDateTime::fromMSecsSinceEpoch(view.fromMs),
                            QDateTime::fromMSecsSinceEpoch(view.toMs));
    } else if (store.empty()) {
        const QDateTime now = QDateTime::currentDateTime();
        timeAxis_->setRange(now.addMSecs(-kMinSpanMs), now);
    } else {
        timeAxis_->setRange(QDateTime::fromMSecsSinceEpoch(view.fromMs),
                            QDateTime::fromMSecsSinceEpoch(axisEndMs(view)));
    }
}

std::int64_t TrendChart::axisEndMs(const TrendPlot::View& view) {
    if (!all_) {
        return view.toMs;
    }
    // The whole run's axis reaches a tenth beyond the data and moves only
    // when the data reach its end: a range that changes re-lays every line.
    const std::int64_t span = view.toMs - view.fromMs;
    if (view.fromMs != allFromMs_ || view.toMs > allEndMs_ || allEndMs_ - view.toMs > span / 5) {
        allFromMs_ = view.fromMs;
        allEndMs_ = view.toMs + span / 10;
    }
    return allEndMs_;
}

std::size_t TrendChart::pointsDrawn() const {
    std::size_t points = 0;
    for (const auto& series : runs_) {
        for (const QLineSeries* line : series) {
            points += static_cast<std::size_t>(line->count());
        }
    }
    return points;
}

QPixmap TrendChart::picture() {
    QLegend* legend = chart_->legend();
    for (std::size_t c = 0; c < TrendSample::kChannels; ++c) {
        for (QLegendMarker* marker : legend->markers(runs_[c].front())) {
            marker->setVisible(shown_[c]);
        }
    }
    // Laid out at once: the legend takes its room from the plot.
    legend->show();
    chart_->layout()->activate();
    QPixmap pixmap = grab();
    legend->hide();
    chart_->layout()->activate();
    return pixmap;
}

QPointF TrendChart::valueAt(QPoint viewPoint) const {
    return chart_->mapToValue(chart_->mapFromScene(mapToScene(viewPoint)));
}

// What the zoom holds, where it holds it: the axes show it rounded to the
// millisecond, and a pan from them would widen the view a little each time.
TrendZoom::Range TrendChart::shownTime() const {
    return zoom_.time().value_or(
        TrendZoom::Range{static_cast<double>(timeAxis_->min().toMSecsSinceEpoch()),
                         static_cast<double>(timeAxis_->max().toMSecsSinceEpoch())});
}

TrendZoom::Range TrendChart::shownValue() const {
    return zoom_.value().value_or(TrendZoom::Range{valueAxis_->min(), valueAxis_->max()});
}

void TrendChart::mousePressEvent(QMouseEvent* event) {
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
        QChartView::mousePressEvent(event);
        return;
    }
    event->accept();
}

void TrendChart::mouseMoveEvent(QMouseEvent* event) {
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
        QChartView::mouseMoveEvent(event);
        return;
    }
    event->accept();
}

void TrendChart::mouseReleaseEvent(QMouseEvent* event) {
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
        QChartView::mouseReleaseEvent(event);
        return;
    }
    event->accept();
}

void TrendChart::wheelEvent(QWheelEvent* event) {
    const double notches = event->angleDelta().y() / kWheelNotchEighths;
    if (notches == 0.0) {
        event->ignore();
        return;
    }
    zoom_.wheel(notches, valueAt(event->position().toPoint()).x(), shownTime());
    emit viewChanged();
    event->accept();
}
