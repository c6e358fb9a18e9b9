#include "console/TrendChart.h"

#include "console/TrendPlot.h"
#include "console/TrendStore.h"

#include <QChart>
#include <QDateTime>
#include <QDateTimeAxis>
#include <QLineSeries>
#include <QValueAxis>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// A single sample still gets a readable time axis.
constexpr std::int64_t kMinSpanMs = 10'000;
// Degrees kept above and below the data.
constexpr double kValueMargin = 0.5;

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
    setRenderHint(QPainter::Antialiasing, false);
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
    runs_.at(channel).push_back(line);
}

void TrendChart::setChannelShown(std::size_t channel, bool shown) {
    shown_.at(channel) = shown;
}

void TrendChart::setShowAll(bool all) {
    all_ = all;
}

void TrendChart::redraw(const TrendStore& store) {
    const TrendPlot::View view = TrendPlot::TimeRange(
        store, all_, std::chrono::duration_cast<std::chrono::milliseconds>(kDefaultSpan).count(),
        kMinSpanMs);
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
            runs = TrendPlot::Runs(store, c, view, maxPoints);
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
    valueAxis_->setRange(std::floor(low - kValueMargin), std::ceil(high + kValueMargin));
    if (store.empty()) {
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
