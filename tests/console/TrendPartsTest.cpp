// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "console/LineShare.h"
#include "console/TrendCadence.h"
#include "console/TrendChart.h"
#include "console/TrendCsv.h"
#include "console/TrendPlot.h"
#include "console/TrendRecord.h"
#include "console/TrendStore.h"
#include "console/TrendTicks.h"
#include "console/TrendZoom.h"

#include <QDateTime>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;

constexpr std::int16_t kError = -2048;

// A sample at `timeMs` with the channels' tenths; none is a channel without value.
TrendSample Sample(std::int64_t timeMs, std::array<std::optional<std::int16_t>, 4> tenths) {
    TrendSample sample;
    sample.timeMs = timeMs;
    for (std::size_t c = 0; c < 4; ++c) {
        if (tenths[c]) {
            sample.tenths[c] = *tenths[c];
            sample.valid |= static_cast<std::uint8_t>(1U << c);
        }
    }
    return sample;
}

std::int64_t LocalMs(int y, int mo, int d, int h, int mi, int s, int ms) {
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s, ms)).toMSecsSinceEpoch();
}

std::int64_t UtcMs(int y, int mo, int d, int h, int mi, int s, int ms) {
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s, ms), Qt::UTC).toMSecsSinceEpoch();
}

// The local time zone set for a test, and the machine's put back after it.
class InZone {
public:
    explicit InZone(const char* zone) {
        if (const char* old = std::getenv("TZ")) {
            saved_ = old;
        }
        setenv("TZ", zone, 1);
        tzset();
    }
    ~InZone() {
        if (saved_) {
            setenv("TZ", saved_->c_str(), 1);
        } else {
            unsetenv("TZ");
        }
        tzset();
    }
    InZone(const InZone&) = delete;
    InZone& operator=(const InZone&) = delete;

private:
    std::optional<std::string> saved_;
};

// --- Cadence -------------------------------------------------------------

TEST(TrendCadence, NextSampleIsDueOnTheGridFromTheStartNotFromTheLastTick) {
    struct Case {
        std::chrono::milliseconds interval;
        std::chrono::milliseconds elapsed;
        std::chrono::milliseconds untilNext;
    };
    for (const Case& c : std::vector<Case>{{1s, 0ms, 1s},
                                           {1s, 2300ms, 700ms},
                                           {1s, 2999ms, 1ms},
                                           {1s, 3000ms, 1s},
                                           {5s, 12'345ms, 2655ms},
                                           {60s, 59'999ms, 1ms}}) {
        EXPECT_EQ(TrendCadence(c.interval).untilNext(c.elapsed), c.untilNext)
            << c.interval.count() << " ms interval at " << c.elapsed.count() << " ms";
    }
}

TEST(TrendCadence, ASampleIsTakenOnceInItsIntervalAndABusyIntervalIsCountedSkipped) {
    TrendCadence cadence(1s);
    EXPECT_TRUE(cadence.due(0ms));
    cadence.take(0ms);
    EXPECT_FALSE(cadence.due(999ms)) << "sample 0 taken already";
    EXPECT_TRUE(cadence.due(1500ms)) << "sample 1 late but still in its interval";
    cadence.take(1500ms);
    EXPECT_EQ(cadence.skipped(1999ms), 0);
    // Interval 2 passes busy; sample 3 is taken at 3.2 s.
    EXPECT_EQ(cadence.skipped(3200ms), 1);
    cadence.take(3200ms);
    EXPECT_EQ(cadence.skipped(3200ms), 1);
    EXPECT_EQ(cadence.taken(), 3);
    // Ten intervals with nothing taken after sample 3.
    EXPECT_EQ(cadence.skipped(14'000ms), 11);
}

// --- Store ---------------------------------------------------------------

TEST(TrendStore, ExtremesSinceTheClearLeaveOutChannelsWithoutValue) {
    TrendStore store;
    store.add(Sample(0, {253, -15, std::nullopt, std::nullopt}));
    store.add(Sample(1000, {240, std::nullopt, std::nullopt, std::nullopt}));
    store.add(Sample(2000, {261, -20, std::nullopt, std::nullopt}));
    EXPECT_EQ(store.minimum(0), 240);
    EXPECT_EQ(store.maximum(0), 261);
    EXPECT_EQ(store.minimum(1), -20);
    EXPECT_EQ(store.maximum(1), -15);
    EXPECT_EQ(store.minimum(2), std::nullopt) << "never read: no extreme, not 0 nor -204.8";

    store.clear();
    EXPECT_TRUE(store.empty());
    EXPECT_EQ(store.maximum(0), std::nullopt);
    store.add(Sample(3000, {100, std::nullopt, std::nullopt, std::nullopt}));
    EXPECT_EQ(store.minimum(0), 100);
    EXPECT_EQ(store.maximum(0), 100) << "the extremes start afresh after the clear";
}

TEST(TrendStore, FindsTheFirstSampleAtOrAfterATime) {
    TrendStore store;
    for (std::int64_t t : {1000, 2000, 3000}) {
        store.add(Sample(t, {1, 1, 1, 1}));
    }
    EXPECT_EQ(store.firstAtOrAfter(0), 0U);
    EXPECT_EQ(store.firstAtOrAfter(2000), 1U);
    EXPECT_EQ(store.firstAtOrAfter(2001), 2U);
    EXPECT_EQ(store.firstAtOrAfter(3001), 3U);
}

// --- CSV and the record file ----------------------------------------------

TEST(TrendCsv, LinesHaveLocalIsoTimeAndAnEmptyCellForEachChannelWithoutValue) {
    const InZone berlin("Europe/Berlin");
    struct Case {
        TrendSample sample;
        const char* line;
    };
    const std::int64_t t = LocalMs(2026, 12, 13, 16, 20, 1, 250);
    for (const Case& c :
         std::vector<Case>{{Sample(t, {253, std::nullopt, -15, 0}),
                            "2026-12-13T16:20:01.250+01:00,25.3,,-1.5,0.0"},
                           {Sample(t, {-5, 250, 32767, -32768}),
                            "2026-12-13T16:20:01.250+01:00,-0.5,25.0,3276.7,-3276.8"},
                           {Sample(t, {std::nullopt, std::nullopt, std::nullopt, std::nullopt}),
                            "2026-12-13T16:20:01.250+01:00,,,,"}}) {
        EXPECT_EQ(TrendCsv::Line(c.sample), QString::fromUtf8(c.line));
    }
}

// Without the offset the hour that repeats when the clocks go back could not
// be told apart: 02:30 comes twice on 2026-10-25 in Berlin.
TEST(TrendCsv, TheTimeCarriesItsUtcOffsetOnBothSidesOfAClockChange) {
    struct Case {
        const char* zone;
        std::int64_t utcMs;
        const char* time;
    };
    for (const Case& c : std::vector<Case>{
             {"Europe/Berlin", UtcMs(2026, 10, 25, 0, 30, 0, 0), "2026-10-25T02:30:00.000+02:00"},
             {"Europe/Berlin", UtcMs(2026, 10, 25, 0, 59, 59, 999),
              "2026-10-25T02:59:59.999+02:00"},
             {"Europe/Berlin", UtcMs(2026, 10, 25, 1, 0, 0, 0), "2026-10-25T02:00:00.000+01:00"},
             {"Europe/Berlin", UtcMs(2026, 10, 25, 1, 30, 0, 0), "2026-10-25T02:30:00.000+01:00"},
             {"Europe/Berlin", UtcMs(2026, 3, 29, 0, 59, 59, 999), "2026-03-29T01:59:59.999+01:00"},
             {"Europe/Berlin", UtcMs(2026, 3, 29, 1, 0, 0, 0), "2026-03-29T03:00:00.000+02:00"},
             {"America/St_Johns", UtcMs(2026, 12, 13, 16, 20, 1, 250),
              "2026-12-13T12:50:01.250-03:30"},
             {"America/St_Johns", UtcMs(2026, 7, 1, 12, 0, 0, 5), "2026-07-01T09:30:00.005-02:30"},
             {"Asia/Kolkata", UtcMs(2026, 12, 13, 16, 20, 1, 250), "2026-12-13T21:50:01.250+05:30"},
             {"UTC", UtcMs(1969, 12, 31, 23, 59, 59, 999), "1969-12-31T23:59:59.999+00:00"}}) {
        const InZone zone(c.zone);
        const QString line = TrendCsv::Line(Sample(c.utcMs, {253, std::nullopt, -15, 0}));
        EXPECT_EQ(line, QString::fromUtf8(c.time) + QStringLiteral(",25.3,,-1.5,0.0")) << c.zone;
    }
}

TEST(TrendCsv, ExportWritesTheHeaderAndEverySampleInOrder) {
    const InZone berlin("Europe/Berlin");
    QTemporaryDir dir;
    TrendStore store;
    store.add(Sample(LocalMs(2026, 1, 2, 3, 4, 5, 0), {1, 2, 3, 4}));
    store.add(Sample(LocalMs(2026, 1, 2, 3, 4, 6, 0), {std::nullopt, 2, 3, 4}));
    const QString path = dir.filePath(QStringLiteral("out.csv"));
    EXPECT_EQ(TrendCsv::Export(store, path), QString());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(file.readAll()),
              QStringLiteral("time,ch1,ch2,ch3,ch4\n"
                             "2026-01-02T03:04:05.000+01:00,0.1,0.2,0.3,0.4\n"
                             "2026-01-02T03:04:06.000+01:00,,0.2,0.3,0.4\n"));
}

TEST(TrendCsv, ExportToAnUnwritablePlaceReportsAnError) {
    TrendStore store;
    EXPECT_NE(TrendCsv::Export(store, QStringLiteral("/nonexistent-dir/out.csv")), QString());
}

QString Contents(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

TEST(TrendRecord, EachSampleIsOnDiskAsSoonAsItIsAppended) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("record.csv"));
    TrendRecord record;
    ASSERT_EQ(record.open(path), QString());
    EXPECT_EQ(Contents(path), QStringLiteral("time,ch1,ch2,ch3,ch4\n"));
    const TrendSample first = Sample(LocalMs(2026, 5, 6, 7, 8, 9, 10), {1, kError, 3, 4});
    ASSERT_EQ(record.append(first), QString());
    // Read while the record is still open: flushed, not held in a buffer.
    EXPECT_EQ(Contents(path), QStringLiteral("time,ch1,ch2,ch3,ch4\n") + TrendCsv::Line(first) +
                                  QStringLiteral("\n"));
}

TEST(TrendRecord, AnExistingRecordIsContinuedWithoutASecondHeader) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("record.csv"));
    const TrendSample one = Sample(1000, {1, 2, 3, 4});
    const TrendSample two = Sample(2000, {5, 6, 7, 8});
    {
        TrendRecord record;
        ASSERT_EQ(record.open(path), QString());
        ASSERT_EQ(record.append(one), QString());
    }
    TrendRecord again;
    ASSERT_EQ(again.open(path), QString());
    ASSERT_EQ(again.append(two), QString());
    EXPECT_EQ(Contents(path), QStringLiteral("time,ch1,ch2,ch3,ch4\n") + TrendCsv::Line(one) +
                                  QStringLiteral("\n") + TrendCsv::Line(two) +
                                  QStringLiteral("\n"));
}

TEST(TrendRecord, AFileWithAnotherHeaderIsRefusedAndLeftUntouched) {
    struct Case {
        const char* contents;
        bool taken;
    };
    const TrendSample sample = Sample(1000, {1, 2, 3, 4});
    for (const Case& c : std::vector<Case>{
             {"", true},
             {"time,ch1,ch2,ch3,ch4\n", true},
             {"time,ch1,ch2,ch3,ch4\r\n1970-01-01T00:00:00.500+00:00,,,,\r\n", true},
             {"time,address,ch1,ch2,ch3,ch4\n2027-01-15T08:00:00.000+00:00,1,11.1,,,\n", false},
             {"time,ch1,ch2,ch3\n", false},
             {"notes\n", false},
             {"\ntime,ch1,ch2,ch3,ch4\n", false}}) {
        SCOPED_TRACE(c.contents);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("record.csv"));
        {
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(c.contents);
        }
        const QString before = Contents(path);
        TrendRecord record;
        const QString error = record.open(path);
        EXPECT_EQ(error.isEmpty(), c.taken) << error.toStdString();
        EXPECT_EQ(record.isOpen(), c.taken);
        EXPECT_EQ(record.append(sample), QString());
        record.close();
        if (c.taken) {
            EXPECT_TRUE(Contents(path).endsWith(TrendCsv::Line(sample) + QStringLiteral("\n")));
            EXPECT_TRUE(Contents(path).startsWith(before.isEmpty() ? TrendCsv::Header() : before));
        } else {
            EXPECT_EQ(Contents(path), before) << "nothing written to a file of other columns";
            EXPECT_TRUE(error.contains(TrendCsv::Header()));
        }
    }
}

TEST(TrendRecord, AnUnopenablePathIsReportedAndNothingIsRecorded) {
    TrendRecord record;
    EXPECT_NE(record.open(QStringLiteral("/nonexistent-dir/record.csv")), QString());
    EXPECT_FALSE(record.isOpen());
    EXPECT_EQ(record.append(Sample(0, {1, 2, 3, 4})), QString());
}

// --- What the plot draws ---------------------------------------------------

TEST(TrendPlot, AGapBreaksTheLineAndIsNeverDrawnAsAValue) {
    TrendStore store;
    store.add(Sample(0, {250, 1, 1, 1}));
    store.add(Sample(1000, {251, 1, 1, 1}));
    store.add(Sample(2000, {std::nullopt, 1, 1, 1})); // error mark or failed read
    store.add(Sample(3000, {252, 1, 1, 1}));
    const auto runs = TrendPlot::Runs(store, 0, {0, 3000}, 2000);
    ASSERT_EQ(runs.size(), 2U);
    EXPECT_EQ(runs[0], (QList<QPointF>{{0, 25.0}, {1000, 25.1}}));
    EXPECT_EQ(runs[1], (QList<QPointF>{{3000, 25.2}}));
    EXPECT_EQ(TrendPlot::Runs(store, 1, {0, 3000}, 2000).size(), 1U) << "channel 2 had no gap";
}

TEST(TrendPlot, ManySamplesAreDrawnAsBucketExtremesSoASpikeStillShows) {
    TrendStore store;
    const std::int64_t count = 100'000;
    for (std::int64_t i = 0; i < count; ++i) {
        store.add(Sample(i * 1000, {static_cast<std::int16_t>(i == 54'321 ? 900 : 200), 1, 1, 1}));
    }
    const auto runs = TrendPlot::Runs(store, 0, {0, (count - 1) * 1000}, 2000);
    std::size_t points = 0;
    double highest = 0;
    for (const auto& run : runs) {
        points += static_cast<std::size_t>(run.size());
        for (const QPointF& p : run) {
            highest = std::max(highest, p.y());
        }
    }
    EXPECT_LE(points, 2000U);
    EXPECT_EQ(highest, 90.0);
}

TEST(TrendPlot, ADecimatedViewStartingInsideABlockKeepsItsExtremesAndItsGaps) {
    TrendStore store;
    for (std::int64_t i = 0; i < 50'000; ++i) {
        const bool gap = i == 20'000 || i == 20'001;
        const auto value = static_cast<std::int16_t>((i * 7919) % 1000 - 500);
        store.add(Sample(i * 1000, {gap ? std::nullopt : std::optional<std::int16_t>(value),
                                    std::nullopt, 1, 1}));
    }
    // From sample 1,234 to 45,678: neither end on a block bound.
    const auto runs = TrendPlot::Runs(store, 0, {1'234'000, 45'678'000}, 700);
    ASSERT_EQ(runs.size(), 2U) << "the gap at 20,000 breaks the line once";
    double low = 1e9;
    double high = -1e9;
    for (const auto& run : runs) {
        for (const QPointF& p : run) {
            EXPECT_GE(p.x(), 1'234'000.0);
            EXPECT_LE(p.x(), 45'678'000.0);
            low = std::min(low, p.y());
            high = std::max(high, p.y());
        }
    }
    EXPECT_EQ(low, -50.0);
    EXPECT_EQ(high, 49.9);
    // The bucket that holds the gap draws its extremes, then breaks: 44,444
    // samples in 350 buckets are 127 a bucket, 128 on block bounds.
    EXPECT_LT(runs[0].back().x(), 20'001'000.0 + 128'000.0);
    EXPECT_GT(runs[1].front().x(), 20'001'000.0);
    EXPECT_TRUE(TrendPlot::Runs(store, 1, {0, 50'000'000}, 700).empty())
        << "a channel never read draws nothing";
}

TEST(TrendPlot, TheTimeAxisShowsTheLastTenMinutesOrEverything) {
    TrendStore store;
    for (std::int64_t s = 0; s <= 3600; ++s) {
        store.add(Sample(s * 1000, {1, 1, 1, 1}));
    }
    const std::int64_t tenMinutes = 600'000;
    const auto last = TrendPlot::TimeRange(store, false, tenMinutes, 10'000);
    EXPECT_EQ(last.fromMs, 3'000'000);
    EXPECT_EQ(last.toMs, 3'600'000);
    const auto all = TrendPlot::TimeRange(store, true, tenMinutes, 10'000);
    EXPECT_EQ(all.fromMs, 0);
    TrendStore one;
    one.add(Sample(5000, {1, 1, 1, 1}));
    EXPECT_EQ(TrendPlot::TimeRange(one, false, tenMinutes, 10'000).fromMs, -5000)
        << "one sample still gets a span";
}

// --- The reply wait --------------------------------------------------------

// --- Zoom, pan and the value axis's ticks -----------------------------------

using Range = TrendZoom::Range;

void ExpectNear(const std::optional<Range>& actual, const std::optional<Range>& expected,
                const char* axis) {
    ASSERT_EQ(actual.has_value(), expected.has_value()) << axis;
    if (expected) {
        EXPECT_NEAR(actual->low, expected->low, 1e-6) << axis;
        EXPECT_NEAR(actual->high, expected->high, 1e-6) << axis;
    }
}

TEST(TrendZoom, RectangleWheelPanAndResetMoveTheViewAsTheUserAsked) {
    const Range shownTime{0, 10'000};
    const Range shownValue{20, 30};
    struct Step {
        std::function<void(TrendZoom&)> act;
        std::optional<Range> time; // none: following the data
        std::optional<Range> value;
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
    };
    const auto rect = [](Range t, Range v) { return [=](TrendZoom& z) { z.zoomTo(t, v); }; };
    const auto wheel = [&](double notches, double anchor) {
        return [=](TrendZoom& z) { z.wheel(notches, anchor, z.time().value_or(shownTime)); };
    };
    const auto pan = [&](double dt, double dv) {
        return [=](TrendZoom& z) {
            z.pan(dt, dv, z.time().value_or(shownTime), z.value().value_or(shownValue));
        };
    };
    const auto reset = [](TrendZoom& z) { z.reset(); };
    for (const Case& c : std::vector<Case>{
             {"a rectangle, corners either way, sets both axes",
              {{rect({5000, 1000}, {30, 20}), Range{1000, 5000}, Range{20, 30}}}},
             {"a too narrow rectangle widens about its middle",
              {{rect({1000, 1500}, {20, 20.1}), Range{250, 2250}, Range{19.95, 20.15}}}},
             {"the wheel zooms the time axis about the pointer, values still fit the data",
              {{wheel(1, 6000), Range{1200, 9200}, std::nullopt},
               {wheel(-1, 5200), Range{200, 10'200}, std::nullopt}}},
             {"the wheel stops at the narrowest span",
              {{wheel(20, 5000), Range{4000, 6000}, std::nullopt}}},
             {"a pointer off the axis zooms about its nearer end",
              {{wheel(1, 20'000), Range{2000, 10'000}, std::nullopt}}},
             {"the wheel keeps a value range a rectangle set",
              {{rect({0, 4000}, {22, 24}), Range{0, 4000}, Range{22, 24}},
               {wheel(1, 2000), Range{400, 3600}, Range{22, 24}}}},
             {"a pan shifts both axes and stops the following",
              {{pan(1000, -2), Range{1000, 11'000}, Range{18, 28}},
               {pan(-500, 0.5), Range{500, 10'500}, Range{18.5, 28.5}}}},
             {"reset follows the data again, from any state",
              {{rect({0, 4000}, {22, 24}), Range{0, 4000}, Range{22, 24}},
               {reset, std::nullopt, std::nullopt},
               {wheel(1, 5000), Range{1000, 9000}, std::nullopt},
               {reset, std::nullopt, std::nullopt}}}}) {
        SCOPED_TRACE(c.name);
        TrendZoom zoom;
        EXPECT_FALSE(zoom.zoomed());
        for (std::size_t i = 0; i < c.steps.size(); ++i) {
            SCOPED_TRACE(i);
            c.steps[i].act(zoom);
            EXPECT_EQ(zoom.zoomed(), c.steps[i].time.has_value());
            ExpectNear(zoom.time(), c.steps[i].time, "time");
            ExpectNear(zoom.value(), c.steps[i].value, "value");
        }
    }
}

TEST(TrendTicks, StepsAreOneTwoOrFiveTimesAPowerOfTen) {
    struct Case {
        bool fit; // else Within: the range kept
        double low, high;
        int maxIntervals;
        TrendTicks::Ticks expected;
    };
    for (const Case& c : std::vector<Case>{{true, 21.3, 27.9, 6, {20, 28, 2, 0}},
                                           {true, 24.8, 25.8, 6, {24.8, 25.8, 0.2, 1}},
                                           {true, -0.5, 0.5, 2, {-0.5, 0.5, 0.5, 1}},
                                           {true, -3.3, 1000.5, 10, {-200, 1200, 200, 0}},
                                           {true, 100, 100, 4, {100, 101, 1, 0}},
                                           // 1 fits the span in four, but not once widened to 0..5.
                                           {true, 0.5, 4.5, 4, {0, 6, 2, 0}},
                                           {true, 27.9, 21.3, 6, {20, 28, 2, 0}},
                                           {false, 21.3, 27.9, 6, {21.3, 27.9, 2, 0}},
                                           {false, 25.01, 25.09, 4, {25.01, 25.09, 0.02, 2}},
                                           {false, -204.8, 3276.7, 8, {-204.8, 3276.7, 500, 0}}}) {
        SCOPED_TRACE(testing::Message() << c.low << ".." << c.high << " in " << c.maxIntervals);
        const TrendTicks::Ticks t = c.fit ? TrendTicks::Fit(c.low, c.high, c.maxIntervals)
                                          : TrendTicks::Within(c.low, c.high, c.maxIntervals);
        EXPECT_NEAR(t.low, c.expected.low, 1e-9);
        EXPECT_NEAR(t.high, c.expected.high, 1e-9);
        EXPECT_NEAR(t.step, c.expected.step, 1e-12);
        EXPECT_EQ(t.decimals, c.expected.decimals);
        EXPECT_LE((t.high - t.low) / t.step, c.maxIntervals + 1e-9);
    }
}

// Pixels of exactly the colour: the legend draws each channel's line in it.
int PixelsOf(const QImage& image, const QColor& colour) {
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            count += image.pixelColor(x, y).rgb() == colour.rgb() ? 1 : 0;
        }
    }
    return count;
}

TEST(TrendChart, TheExportedPictureCarriesTheLegendOfTheChannelsShown) {
    // No samples: any channel colour in the picture is the legend's.
    TrendChart chart;
    chart.resize(600, 400);
    chart.setChannelShown(2, false);
    chart.redraw(TrendStore());
    const QImage plain = chart.grab().toImage();
    const QImage picture = chart.picture().toImage();
    for (std::size_t c = 0; c < TrendSample::kChannels; ++c) {
        SCOPED_TRACE(c + 1);
        EXPECT_EQ(PixelsOf(plain, TrendChart::kColours[c]), 0) << "the window has no legend";
        if (c == 2) {
            EXPECT_EQ(PixelsOf(picture, TrendChart::kColours[c]), 0) << "a hidden channel";
        } else {
            EXPECT_GT(PixelsOf(picture, TrendChart::kColours[c]), 20);
        }
    }
    EXPECT_EQ(PixelsOf(chart.grab().toImage(), TrendChart::kColours[0]), 0)
        << "hidden again after the picture";
}

TEST(LineShare, AReplyIsAwaitedForTheLineTimeThePollSilenceTheReplyTimerAndAMargin) {
    struct Case {
        std::size_t requestBytes;
        int baud;
        int bits;
        std::chrono::milliseconds replyTimer;
        std::chrono::milliseconds wait;
    };
    for (const Case& c : std::vector<Case>{
             {8, 9600, 10, 300ms, 681ms},  // read-all, 8N1: 31 + 150 + 300 + 200
             {8, 300, 10, 300ms, 1617ms},  // 290 bits at 300 bit/s: 967 ms on the line
             {17, 9600, 12, 300ms, 709ms}, // write-all at 8E2: 47 chars x 12 bits = 59 ms
             {8, 115200, 10, 10ms, 363ms}, // the reply timer after auto-find: 10 ms
         }) {
        EXPECT_EQ(LineShare::ReplyWait(c.requestBytes, c.baud, c.bits, c.replyTimer), c.wait)
            << c.requestBytes << " bytes at " << c.baud;
    }
}

} // namespace
