// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "support/ConsoleFixture.h"

#include "console/TrendChart.h"
#include "console/TrendCsv.h"
#include "console/TrendWindow.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QWheelEvent>

#include <algorithm>
#include <chrono>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace std::chrono_literals;

const QString kReadAll = QStringLiteral("01 03 00 28 00 04");
const QString kReadCh1 = QStringLiteral("01 03 00 28 00 01");
const QString kReadId = QStringLiteral("01 03 00 21 00 01");

enum class Answer { Sound, BadCrc, Silent, Exception, OneRegister };

// The console at 9600 bit/s on the fake library, with a module that answers
// the read-all from `temperatures`, channel 1 alone with 25.6 and the ID with
// 4660, and a log of when each frame went out, in virtual milliseconds.
class TrendSampling : public ConsoleFixture {
protected:
    struct Sent {
        std::uint64_t atMs;
        QString frame; // without the CRC
    };

    std::array<std::int16_t, 4> temperatures = {253, -15, 0, 1000};
    Answer answer = Answer::Sound;
    std::vector<Sent> sent;

    void SetUp() override {
        settings.setValue(QStringLiteral("Config"), QStringLiteral("Baudrate"),
                          QStringLiteral("5"));
        lib.responder = [this](int, int, const ByteArray& frame) -> std::optional<ByteArray> {
            const ByteArray body(frame.begin(), frame.end() - 2);
            const QString text = FrameText(body);
            sent.push_back({clock.elapsedMs(), text});
            if (text == kReadAll) {
                return ReadAllReply();
            }
            if (text == kReadCh1) {
                return framed(QStringLiteral("01 03 02 01 00"));
            }
            if (text == kReadId) {
                return framed(QStringLiteral("01 03 02 12 34"));
            }
            return std::nullopt;
        };
    }

    std::optional<ByteArray> ReadAllReply() const {
        if (answer == Answer::Silent) {
            return std::nullopt;
        }
        if (answer == Answer::Exception) {
            return framed(QStringLiteral("01 83 02"));
        }
        if (answer == Answer::OneRegister) {
            return framed(QStringLiteral("01 03 02 00 FD"));
        }
        QString text = QStringLiteral("01 03 08");
        for (std::int16_t t : temperatures) {
            const auto raw = static_cast<std::uint16_t>(t);
            text += QStringLiteral(" %1 %2")
                        .arg(raw >> 8, 2, 16, QLatin1Char('0'))
                        .arg(raw & 0xFF, 2, 16, QLatin1Char('0'));
        }
        ByteArray reply = framed(text.toUpper());
        if (answer == Answer::BadCrc) {
            reply.back() ^= 0x01;
        }
        return reply;
    }

    TrendWindow& openTrend() {
        ui.cmdTrend->click();
        return *window->trendWindow();
    }

    TrendSampler& startTrend(std::chrono::seconds interval = 1s) {
        TrendWindow& trend = openTrend();
        trend.cboInterval->setCurrentIndex(
            trend.cboInterval->findData(static_cast<int>(interval.count())));
        trend.cmdStart->click();
        EXPECT_TRUE(trend.sampler().running()) << trend.lblStatus->text().toStdString();
        return trend.sampler();
    }

    std::vector<std::uint64_t> timesOf(const QString& frame) const {
        std::vector<std::uint64_t> times;
        for (const Sent& s : sent) {
            if (s.frame == frame) {
                times.push_back(s.atMs);
            }
        }
        return times;
    }

    std::vector<QString> frames() const {
        std::vector<QString> out;
        for (const Sent& s : sent) {
            out.push_back(s.frame);
        }
        return out;
    }
};

TEST_F(TrendSampling, SampleKGoesOutAtStartPlusKIntervalsWhateverTheInterval) {
    openPort();
    for (const int seconds : TrendWindow::kIntervalsSeconds) {
        SCOPED_TRACE(seconds);
        sent.clear();
        const std::uint64_t start = clock.elapsedMs();
        TrendSampler& sampler = startTrend(std::chrono::seconds{seconds});
        const std::size_t before = sampler.store().size();
        const std::uint64_t intervalMs = static_cast<std::uint64_t>(seconds) * 1000;
        clock.advance(std::chrono::milliseconds{20 * intervalMs - 1});

        std::vector<std::uint64_t> expected;
        for (std::uint64_t k = 0; k < 20; ++k) {
            expected.push_back(start + k * intervalMs);
        }
        EXPECT_EQ(timesOf(kReadAll), expected);
        EXPECT_EQ(sampler.store().size() - before, 20U);
        EXPECT_EQ(sampler.skipped(), 0);
        window->trendWindow()->cmdStart->click();
        EXPECT_FALSE(sampler.running());
        clock.advance(1s); // the last reply, if any, before the next run
    }
}

TEST_F(TrendSampling, EachSampleHoldsTheModulesValuesAndFillsTheChannelFields) {
    openPort();
    TrendSampler& sampler = startTrend();
    clock.advance(2500ms);
    ASSERT_EQ(sampler.store().size(), 3U);
    const TrendSample& last = sampler.store().samples().back();
    EXPECT_EQ(last.timeMs, kEpochMs + 2000) << "stamped when its request went out";
    for (std::size_t c = 0; c < 4; ++c) {
        EXPECT_EQ(last.value(c), temperatures[c]) << "channel " << c + 1;
    }
    EXPECT_EQ(ui.CH1->text(), QStringLiteral("25.3"));
    EXPECT_EQ(ui.CH4->text(), QStringLiteral("100"));
    EXPECT_TRUE(monitor().contains(QStringLiteral("发送: \n") + FrameText(framed(kReadAll))))
        << "the monitor logs the trend's frames as any other";
}

TEST_F(TrendSampling, APressDuringASamplesWaitGoesOutOnceThatReplyIsHandled) {
    openPort();
    // Two seconds apart, so that sample 1 does not clear the fields before they are read.
    TrendSampler& sampler = startTrend(2s);
    clock.advance(100ms);
    ui.Command8->click();
    EXPECT_EQ(frames(), std::vector<QString>{kReadAll}) << "the sample's reply is still awaited";

    clock.advance(1800ms);
    ASSERT_EQ(frames(), (std::vector<QString>{kReadAll, kReadCh1}));
    EXPECT_EQ(sampler.store().size(), 1U);
    EXPECT_EQ(sampler.store().samples()[0].value(0), 253)
        << "the sample's reply was decoded as the sample's, before the press went out";
    EXPECT_EQ(ui.CH1->text(), QStringLiteral("25.6")) << "the press's reply in its field";
    EXPECT_EQ(ui.CH2->text(), QStringLiteral("-1.5")) << "the sample's reply in its field";
    EXPECT_EQ(timesOf(kReadAll), (std::vector<std::uint64_t>{0}))
        << "the press's wait kept sample 1 back";
}

TEST_F(TrendSampling, ASampleDueDuringAPresssWaitIsTakenAtTheNextFreeMoment) {
    openPort();
    TrendSampler& sampler = startTrend();
    clock.advance(900ms);
    ui.Command29->click();
    ASSERT_EQ(timesOf(kReadId), (std::vector<std::uint64_t>{900})) << "the line was free";
    clock.advance(200ms);
    EXPECT_EQ(timesOf(kReadAll).size(), 1U) << "sample 1 is due but the ID's reply is awaited";

    clock.advance(1800ms);
    const std::vector<std::uint64_t> samples = timesOf(kReadAll);
    ASSERT_EQ(samples.size(), 3U);
    EXPECT_GT(samples[1], 1100U);
    EXPECT_LT(samples[1], 2000U);
    EXPECT_EQ(samples[2], 2000U) << "the late sample did not move the schedule";
    EXPECT_EQ(ui.random_ID->text(), QStringLiteral("4660"));
    EXPECT_EQ(sampler.skipped(), 0);
    EXPECT_EQ(frames()[1], kReadId);
}

TEST_F(TrendSampling, PressesWaitingTogetherGoOutInOrderEachAfterTheLastReply) {
    openPort();
    startTrend();
    clock.advance(100ms);
    ui.Command8->click();
    ui.Command29->click();
    ui.Command12->click();
    clock.advance(2400ms);
    const std::vector<QString> order = frames();
    ASSERT_GE(order.size(), 4U);
    EXPECT_EQ((std::vector<QString>(order.begin(), order.begin() + 4)),
              (std::vector<QString>{kReadAll, kReadCh1, kReadId, kReadAll}));
    for (std::size_t i = 1; i < 4; ++i) {
        // A reply comes 50 ms poll + 100 ms silence + 300 ms reply timer after its request.
        EXPECT_GE(sent[i].atMs - sent[i - 1].atMs, 400U) << "frame " << i;
    }
    EXPECT_EQ(ui.random_ID->text(), QStringLiteral("4660"));
}

TEST_F(TrendSampling, WithoutTheTrendAPressGoesOutAtOnceAsItAlwaysDid) {
    openPort();
    ui.Command8->click();
    ui.Command29->click();
    EXPECT_EQ(frames(), (std::vector<QString>{kReadCh1, kReadId}));
}

struct GapCase {
    const char* name;
    std::array<std::int16_t, 4> temperatures;
    Answer answer;
    std::array<bool, 4> valued;
    const char* csvCells;  // after the time
    const char* ch2Field;  // the console's CH2
    const char* ch2Latest; // the trend window's latest value of channel 2
};

class TrendGaps : public TrendSampling, public ::testing::WithParamInterface<GapCase> {};

TEST_P(TrendGaps, AChannelWithoutValueIsAGapAndAnEmptyCell) {
    const GapCase& c = GetParam();
    temperatures = c.temperatures;
    answer = c.answer;
    openPort();
    TrendSampler& sampler = startTrend();
    clock.advance(999ms);
    ASSERT_EQ(sampler.store().size(), 1U) << "the reply, or the end of its wait, makes a sample";
    const TrendSample& sample = sampler.store().samples()[0];
    for (std::size_t ch = 0; ch < 4; ++ch) {
        EXPECT_EQ(sample.hasValue(ch), c.valued[ch]) << "channel " << ch + 1;
    }
    const QString line = TrendCsv::Line(sample);
    EXPECT_EQ(line.mid(line.indexOf(QLatin1Char(','))), QString::fromUtf8(c.csvCells));
    EXPECT_FALSE(line.contains(QStringLiteral("204.8")));
    EXPECT_EQ(ui.CH2->text(), QString::fromUtf8(c.ch2Field));
    EXPECT_EQ(window->trendWindow()->lblLatest[1]->text(), QString::fromUtf8(c.ch2Latest));
}

INSTANTIATE_TEST_SUITE_P(Replies, TrendGaps,
                         ::testing::Values(GapCase{"ErrorMark",
                                                   {253, -2048, -2047, 0},
                                                   Answer::Sound,
                                                   {true, false, true, true},
                                                   ",25.3,,-204.7,0.0",
                                                   "错误",
                                                   "错误"},
                                           GapCase{"BadCrc",
                                                   {253, -15, 0, 1},
                                                   Answer::BadCrc,
                                                   {false, false, false, false},
                                                   ",,,,",
                                                   " ",
                                                   "无响应"},
                                           GapCase{"Silence",
                                                   {253, -15, 0, 1},
                                                   Answer::Silent,
                                                   {false, false, false, false},
                                                   ",,,,",
                                                   " ",
                                                   "无响应"}),
                         [](const auto& info) { return std::string(info.param.name); });

// Every text the channel fields take, in order.
class FieldTexts {
public:
    explicit FieldTexts(const ConsoleControls& ui) {
        for (QLineEdit* field : {ui.CH1, ui.CH2, ui.CH3, ui.CH4}) {
            QObject::connect(field, &QLineEdit::textChanged,
                             [this](const QString& text) { texts.push_back(text); });
        }
    }
    bool blanked() const { return std::count(texts.begin(), texts.end(), QStringLiteral(" ")) > 0; }
    std::vector<QString> texts;
};

TEST_F(TrendSampling, ASampleFillsTheFieldsWithoutBlankingThemWhileTheButtonStillBlanks) {
    openPort();
    startTrend();
    clock.advance(500ms);
    FieldTexts seen(ui);
    for (int sample = 0; sample < 3; ++sample) {
        for (std::int16_t& t : temperatures) {
            t += 10;
        }
        clock.advance(1000ms);
    }
    EXPECT_EQ(seen.texts.size(), 4U * 3) << "three samples, each field set once by its reply";
    EXPECT_FALSE(seen.blanked()) << "a field showed a blank between two values";
    EXPECT_EQ(ui.CH1->text(), QStringLiteral("28.3"));

    window->trendWindow()->cmdStart->click();
    clock.advance(1s);
    ui.Command12->click();
    EXPECT_EQ(ui.CH1->text(), QStringLiteral(" ")) << "读取所有 blanks until its reply";
    clock.advance(1s);
    EXPECT_EQ(ui.CH1->text(), QStringLiteral("28.3"));
}

struct FailedSampleCase {
    const char* name;
    Answer answer;
    std::array<const char*, 4> fields;
};

class TrendFailedSample : public TrendSampling,
                          public ::testing::WithParamInterface<FailedSampleCase> {};

// The fields showed the last sample's values; a sample that brings none for a
// channel must not leave the old one there as if it were new.
TEST_P(TrendFailedSample, BlanksTheFieldsItsReplyDidNotFill) {
    const FailedSampleCase& c = GetParam();
    openPort();
    temperatures = {111, 222, 333, 444};
    startTrend();
    clock.advance(500ms);
    ASSERT_EQ(ui.CH4->text(), QStringLiteral("44.4"));
    answer = c.answer;
    temperatures = {253, -15, 0, 1000};
    clock.advance(1400ms); // past the 681 ms wait of the sample taken at 1 s
    const std::array<QLineEdit*, 4> fields = {ui.CH1, ui.CH2, ui.CH3, ui.CH4};
    for (std::size_t ch = 0; ch < 4; ++ch) {
        EXPECT_EQ(fields[ch]->text(), QString::fromUtf8(c.fields[ch])) << "CH" << ch + 1;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Replies, TrendFailedSample,
    ::testing::Values(FailedSampleCase{"Silence", Answer::Silent, {" ", " ", " ", " "}},
                      FailedSampleCase{"BadCrc", Answer::BadCrc, {" ", " ", " ", " "}},
                      FailedSampleCase{"Exception", Answer::Exception, {" ", " ", " ", " "}},
                      FailedSampleCase{"OneRegister", Answer::OneRegister, {"25.3", " ", " ", " "}},
                      FailedSampleCase{"Sound", Answer::Sound, {"25.3", "-1.5", "0", "100"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(TrendSampling, AReplyUnderwayWhenTheWaitEndsIsStillTheSamplesNotAGap) {
    answer = Answer::Silent;
    openPort();
    TrendSampler& sampler = startTrend(2s);
    // The reply comes late: at 600 ms, so that it is gathered (OnComm at
    // 750 ms) when the 681 ms wait ends, and handled 300 ms later.
    clock.advance(600ms);
    answer = Answer::Sound;
    lib.deliver(kPort, *ReadAllReply());
    clock.advance(1000ms);
    ASSERT_EQ(sampler.store().size(), 1U);
    EXPECT_EQ(sampler.store().samples()[0].value(0), 253);
    EXPECT_EQ(ui.CH1->text(), QStringLiteral("25.3"));
}

TEST_F(TrendSampling, ALineBusyForAWholeIntervalSkipsThatSampleAndCountsIt) {
    settings.setValue(QStringLiteral("Config"), QStringLiteral("Baudrate"), QStringLiteral("0"));
    answer = Answer::Silent;
    openPort(); // 300 bit/s: each unanswered read-all holds the line 1617 ms
    TrendSampler& sampler = startTrend();
    clock.advance(7000ms);
    EXPECT_EQ(timesOf(kReadAll), (std::vector<std::uint64_t>{0, 1617, 3234, 4851, 6468}));
    EXPECT_EQ(sampler.skipped(), 2) << "samples 2 and 5";
    EXPECT_EQ(sampler.store().size(), 4U) << "four waits ended, each a gap";
}

TEST_F(TrendSampling, ClosingThePortStopsTheTrendAndSaysSo) {
    openPort();
    TrendSampler& sampler = startTrend();
    clock.advance(1500ms);
    ui.cmdClosePort->click();
    EXPECT_FALSE(sampler.running());
    EXPECT_EQ(window->trendWindow()->lblStatus->text(), QStringLiteral("串口已关闭，曲线已停止"));
    EXPECT_EQ(window->trendWindow()->cmdStart->text(), QStringLiteral("开始"));
    const std::size_t frameCount = sent.size();
    clock.advance(5s);
    EXPECT_EQ(sent.size(), frameCount);
}

TEST_F(TrendSampling, AutoFindStartingStopsTheTrendAndSaysSo) {
    openPort();
    TrendSampler& sampler = startTrend();
    clock.advance(1500ms);
    ui.Command1->setEnabled(true);
    ui.Command1->click();
    EXPECT_FALSE(sampler.running());
    EXPECT_EQ(window->trendWindow()->lblStatus->text(),
              QStringLiteral("自动查找已开始，曲线已停止"));
}

TEST_F(TrendSampling, ClosingTheTrendWindowStopsTheSampling) {
    openPort();
    TrendSampler& sampler = startTrend();
    clock.advance(1500ms);
    window->trendWindow()->close();
    EXPECT_FALSE(sampler.running());
    const std::size_t frameCount = sent.size();
    clock.advance(5s);
    EXPECT_EQ(sent.size(), frameCount) << "no frame that nobody asked for";
}

TEST_F(TrendSampling, TheTrendDoesNotStartOnAClosedPort) {
    lib.openable = {kPort};
    load();
    TrendWindow& trend = openTrend();
    trend.cmdStart->click();
    EXPECT_FALSE(trend.sampler().running());
    EXPECT_EQ(trend.lblStatus->text(), QStringLiteral("串口未打开!"));
    EXPECT_TRUE(boxes.shown.empty()) << "said in the window, not in a message box";
}

TEST_F(TrendSampling, TheRecordFileGetsOneLinePerSampleAsItComes) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("record.csv"));
    openPort();
    TrendWindow& trend = openTrend();
    ASSERT_EQ(trend.startRecord(path), QString());
    trend.cmdStart->click();
    clock.advance(2500ms);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    ASSERT_EQ(lines.size(), 5) << "header, three samples, and the final line break";
    EXPECT_EQ(lines[0], QStringLiteral("time,ch1,ch2,ch3,ch4"));
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(lines[i + 1], TrendCsv::Line(trend.sampler().store().samples()[i]));
    }
    EXPECT_TRUE(lines[3].endsWith(QStringLiteral(",25.3,-1.5,0.0,100.0")));
}

TEST_F(TrendSampling, ARecordFileOfOtherColumnsIsRefusedWithALineInTheWindow) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("watch.csv"));
    const QByteArray tmctlRecord = "time,address,ch1,ch2,ch3,ch4\n";
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(tmctlRecord);
    }
    openPort();
    TrendWindow& trend = openTrend();
    EXPECT_NE(trend.startRecord(path), QString());
    EXPECT_FALSE(trend.chkRecord->isChecked());
    EXPECT_TRUE(trend.lblStatus->property("alert").toBool());
    EXPECT_TRUE(trend.lblStatus->text().startsWith(QStringLiteral("记录文件打开失败: ")))
        << trend.lblStatus->text().toStdString();
    trend.cmdStart->click();
    clock.advance(2500ms);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), tmctlRecord);
}

TEST_F(TrendSampling, TheWindowShowsLatestAndExtremesAndExportsWhatItRecorded) {
    openPort();
    TrendSampler& sampler = startTrend();
    TrendWindow& trend = *window->trendWindow();
    clock.advance(500ms);
    temperatures[0] = 300;
    clock.advance(1000ms);
    temperatures[0] = 200;
    clock.advance(1000ms);
    ASSERT_EQ(sampler.store().size(), 3U);
    EXPECT_EQ(trend.lblLatest[0]->text(), QStringLiteral("20"));
    EXPECT_EQ(trend.lblMin[0]->text(), QStringLiteral("20"));
    EXPECT_EQ(trend.lblMax[0]->text(), QStringLiteral("30"));

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("out.csv"));
    ASSERT_EQ(trend.exportCsv(path), QString());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(file.readAll()).count(QLatin1Char('\n')), 4);

    EXPECT_EQ(trend.chart->pointsDrawn(), 12U) << "three samples, four channels";
    trend.cmdClear->click();
    EXPECT_EQ(sampler.store().size(), 0U);
    EXPECT_EQ(trend.lblMax[0]->text(), QStringLiteral("--"));
    EXPECT_EQ(trend.chart->pointsDrawn(), 0U);
}

// The time axis's ends, milliseconds since the epoch.
std::pair<std::int64_t, std::int64_t> TimeAxis(TrendChart& chart) {
    const TrendPlot::View axis = chart.timeAxis();
    return {axis.fromMs, axis.toMs};
}

TEST_F(TrendSampling, AZoomedPlotStaysPutAsSamplesComeAndShowAllFollowsAgain) {
    openPort();
    TrendSampler& sampler = startTrend();
    TrendWindow& trend = *window->trendWindow();
    clock.advance(20500ms);
    QApplication::processEvents();
    const std::int64_t lastMs = kEpochMs + 20'000;
    ASSERT_EQ(TimeAxis(*trend.chart).second, lastMs) << "following the newest sample";

    // A rectangle over the middle of the plot.
    const QRect plot = trend.chart->plotArea();
    QWidget* view = trend.chart->viewport();
    const QPoint from = plot.topLeft() + QPoint(plot.width() / 4, 10);
    const QPoint to = plot.center();
    QTest::mousePress(view, Qt::LeftButton, {}, from);
    QTest::mouseMove(view, to);
    QTest::mouseRelease(view, Qt::LeftButton, {}, to);
    ASSERT_TRUE(trend.chart->zoomed());
    const auto zoomed = TimeAxis(*trend.chart);
    EXPECT_GT(zoomed.first, kEpochMs);
    EXPECT_LT(zoomed.second, lastMs);

    clock.advance(3s);
    EXPECT_EQ(sampler.store().size(), 24U);
    EXPECT_EQ(TimeAxis(*trend.chart), zoomed) << "the view stays while zoomed";

    // The wheel over the plot narrows the time axis about the pointer.
    QWheelEvent wheel(to, trend.chart->mapToGlobal(to), QPoint(), QPoint(0, 120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(view, &wheel);
    const auto wheeled = TimeAxis(*trend.chart);
    EXPECT_NEAR(static_cast<double>(wheeled.second - wheeled.first),
                static_cast<double>(zoomed.second - zoomed.first) / TrendZoom::kWheelFactor, 2.0);

    // Dragged right with the middle button, or the left with Shift: earlier times come in.
    for (const auto& [button, modifiers] :
         {std::pair{Qt::MiddleButton, Qt::KeyboardModifiers{}},
          std::pair{Qt::LeftButton, Qt::KeyboardModifiers{Qt::ShiftModifier}}}) {
        const auto before = TimeAxis(*trend.chart);
        QTest::mousePress(view, button, modifiers, to);
        QMouseEvent move(QEvent::MouseMove, to + QPoint(60, 0), trend.chart->mapToGlobal(to),
                         Qt::NoButton, button, modifiers);
        QApplication::sendEvent(view, &move);
        QTest::mouseRelease(view, button, modifiers, to + QPoint(60, 0));
        const auto after = TimeAxis(*trend.chart);
        EXPECT_LT(after.first, before.first);
        EXPECT_NEAR(static_cast<double>(after.second - after.first),
                    static_cast<double>(before.second - before.first), 1.0)
            << "a pan, no zoom";
    }

    trend.chkAll->click();
    EXPECT_FALSE(trend.chart->zoomed());
    EXPECT_TRUE(trend.chkAll->isChecked());
    EXPECT_EQ(TimeAxis(*trend.chart).first, kEpochMs) << "all of the run";
    clock.advance(1s);
    EXPECT_GE(TimeAxis(*trend.chart).second, kEpochMs + 24'000) << "following again";
}

TEST_F(TrendSampling, TheButtonOpensOneTrendWindowAndRaisesItAgain) {
    openPort();
    TrendWindow& first = openTrend();
    EXPECT_EQ(first.windowTitle(), QStringLiteral("温度曲线"));
    EXPECT_FALSE(first.isModal());
    first.close();
    EXPECT_EQ(&openTrend(), &first);
    EXPECT_TRUE(first.isVisible());
}

TEST_F(TrendSampling, TheTrendButtonSitsInTheFreeSpaceAndMovesNothing) {
    create();
    EXPECT_EQ(ui.cmdTrend->text(), QStringLiteral("温度曲线"));
    EXPECT_EQ(ui.cmdTrend->geometry(), QRect(240, 457, 89, 41));
    EXPECT_EQ(ui.cmdTrend->size(), ui.Command38->size()) << "sized as the restart button";
    for (QWidget* other : window->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
        if (other == ui.cmdTrend || other->isWindow()) {
            continue;
        }
        EXPECT_FALSE(other->geometry().intersects(ui.cmdTrend->geometry()))
            << other->metaObject()->className() << " at " << other->x() << "," << other->y();
    }
}

} // namespace
