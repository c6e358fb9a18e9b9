// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "app/AutoSizeLabel.h"
#include "app/StartUp.h"
#include "app/frmSplash.h"
#include "support/QtPrinters.h"
#include "support/VirtualClock.h"

#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <vector>

using namespace std::chrono_literals;

namespace {

struct ShellCall {
    QString file;
    QString directory;
    int showCommand = 0;
    bool operator==(const ShellCall&) const = default;
};

void PrintTo(const ShellCall& call, std::ostream* os) {
    *os << "ShellOpen(\"" << call.file.toStdString() << "\", \"" << call.directory.toStdString()
        << "\", " << call.showCommand << ')';
}

// The splash as Main starts it, on virtual time, with a recording stand-in for
// the main window and the shell.
class SplashTest : public testing::Test {
protected:
    void SetUp() override {
        SplashTimerOn = false;
        Main(services());
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (auto* found = qobject_cast<frmSplash*>(widget)) {
                splash = found;
            }
        }
        ASSERT_TRUE(splash);
    }

    SplashServices services() {
        SplashServices services;
        services.makeTimer = [this](QObject* parent) {
            return std::make_unique<VirtualTimer>(clock, parent);
        };
        services.showMainWindow = [this] {
            mainShownAt.push_back(clock.elapsedMs());
            if (duringMainLoad) {
                duringMainLoad();
            }
        };
        services.shellOpen = [this](const QString& file, const QString& directory, int show) {
            shellCalls.push_back({file, directory, show});
        };
        return services;
    }

    void TearDown() override {
        delete splash.data();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    void activate() {
        QEvent event(QEvent::WindowActivate);
        QCoreApplication::sendEvent(splash, &event);
    }

    void clickPicture() { QTest::mouseClick(splash, Qt::LeftButton, {}, QPoint(400, 300)); }

    bool splashOpen() const { return splash && splash->isVisible(); }

    VirtualClock clock;
    QPointer<frmSplash> splash;
    std::vector<std::uint64_t> mainShownAt;
    std::vector<ShellCall> shellCalls;
    std::function<void()> duringMainLoad;
};

TEST_F(SplashTest, MainShowsTheActiveSplashWhichHandsOverAtTick15AndClosesAtTick20) {
    EXPECT_TRUE(SplashTimerOn);
    EXPECT_TRUE(splashOpen());
    EXPECT_EQ(splash->Label1->text(), QStringLiteral("vuvivuravi V1.0"));

    clock.advance(1499ms);
    EXPECT_TRUE(mainShownAt.empty());
    clock.advance(1ms);
    EXPECT_EQ(mainShownAt, std::vector<std::uint64_t>{1500});
    EXPECT_FALSE(SplashTimerOn);
    EXPECT_TRUE(splashOpen());

    clock.advance(499ms);
    EXPECT_TRUE(splashOpen());
    clock.advance(1ms);
    EXPECT_FALSE(splashOpen());
    EXPECT_FALSE(splash->Timer1().isEnabled());

    clock.advance(10s);
    EXPECT_EQ(mainShownAt.size(), 1u);
}

TEST_F(SplashTest, NothingCountsUntilTheSplashIsShownOrActivated) {
    delete splash.data();
    SplashTimerOn = true;
    frmSplash hidden(services());
    clock.advance(3000ms);
    EXPECT_TRUE(mainShownAt.empty());

    QEvent activation(QEvent::WindowActivate);
    QCoreApplication::sendEvent(&hidden, &activation);
    clock.advance(1500ms);
    EXPECT_EQ(mainShownAt, std::vector<std::uint64_t>{4500});
}

// Stands for a desktop that keeps splash-type windows out of the focus.
class ActivationWithheld : public QObject {
protected:
    bool eventFilter(QObject*, QEvent* event) override {
        return event->type() == QEvent::WindowActivate;
    }
};

TEST_F(SplashTest, BeingShownStartsTheCountWhenTheWindowSystemWithholdsActivation) {
    delete splash.data();
    SplashTimerOn = true;
    frmSplash unfocused(services());
    ActivationWithheld withheld;
    unfocused.installEventFilter(&withheld);
    unfocused.show();
    clock.advance(1500ms);
    EXPECT_EQ(mainShownAt, std::vector<std::uint64_t>{1500});
}

TEST_F(SplashTest, AnotherActivationWhileCountingKeepsTheCountAndThePeriod) {
    activate();
    clock.advance(1050ms);
    activate();
    clock.advance(450ms);
    EXPECT_EQ(mainShownAt, std::vector<std::uint64_t>{1500});
}

struct ClickCase {
    int afterTicks;
    bool mainShown;
};

class SplashClickTest : public SplashTest, public testing::WithParamInterface<ClickCase> {};

TEST_P(SplashClickTest, ClickOnThePictureClosesTheSplashAtOnce) {
    activate();
    clock.advance(GetParam().afterTicks * 100ms);
    clickPicture();
    EXPECT_FALSE(splashOpen());
    EXPECT_FALSE(splash->Timer1().isEnabled());

    clock.advance(10s);
    EXPECT_EQ(mainShownAt.size(), GetParam().mainShown ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(Ticks, SplashClickTest,
                         testing::Values(ClickCase{0, false}, ClickCase{14, false},
                                         ClickCase{15, true}, ClickCase{19, true}),
                         [](const testing::TestParamInfo<ClickCase>& info) {
                             return "AfterTick" + std::to_string(info.param.afterTicks);
                         });

TEST_F(SplashTest, ClosingBeforeTheHandOverIsClosingTheLastWindow) {
    activate();
    clock.advance(500ms);
    // The program's loop ends when the splash was its only window; a safety
    // timer ends it otherwise so that a fault fails instead of hanging.
    bool endedByLastWindow = false;
    QObject::connect(qApp, &QGuiApplication::lastWindowClosed, qApp,
                     [&] { endedByLastWindow = true; });
    QTimer::singleShot(0, splash, [this] { clickPicture(); });
    QTimer::singleShot(5000, qApp, [] { QCoreApplication::exit(1); });
    EXPECT_EQ(QApplication::exec(), 0);
    EXPECT_TRUE(endedByLastWindow);
    EXPECT_TRUE(mainShownAt.empty());
}

struct InertSpot {
    const char* name;
    std::function<QWidget*(frmSplash&)> widget;
    QPoint at;
};

TEST_F(SplashTest, ClicksOnTheCopyrightFrameAndTheProductTextDoNothing) {
    const std::vector<InertSpot> spots = {
        {"frame caption", [](frmSplash& s) { return s.Frame1; }, QPoint(20, 4)},
        {"frame body", [](frmSplash& s) { return s.Frame1; }, QPoint(700, 50)},
        {"product text", [](frmSplash& s) { return s.Label1; }, QPoint(30, 9)},
    };
    activate();
    for (const InertSpot& spot : spots) {
        SCOPED_TRACE(spot.name);
        QTest::mouseClick(spot.widget(*splash), Qt::LeftButton, {}, spot.at);
        EXPECT_TRUE(splashOpen());
        EXPECT_TRUE(splash->Timer1().isEnabled());
    }
    EXPECT_TRUE(shellCalls.empty());
    clock.advance(1500ms);
    EXPECT_EQ(mainShownAt.size(), 1u);
}

TEST_F(SplashTest, EmptyLinkLabelIsAStubWhoseClickHandsAnEmptyTextToTheShell) {
    EXPECT_TRUE(splash->labURL->text().isEmpty());
    EXPECT_EQ(splash->labURL->geometry(), QRect(484, 36, 6, 12));

    activate();
    QTest::mouseClick(splash->labURL, Qt::LeftButton, {}, QPoint(3, 6));
    const std::vector<ShellCall> expected = {{QString(), QString(), SW_SHOWNOACTIVATE}};
    EXPECT_EQ(shellCalls, expected);
    EXPECT_TRUE(splashOpen());
    EXPECT_TRUE(splash->Timer1().isEnabled());
}

TEST_F(SplashTest, LinkTurnsBlueOverItselfAndBlackOverTheRestOfTheFrame) {
    const auto colour = [this] {
        return splash->labURL->palette().color(QPalette::WindowText).name();
    };
    const QString blue = QColor(0, 0, 255).name();
    const QString black = QColor(0, 0, 0).name();
    struct Move {
        const char* over;
        QWidget* widget;
        QString expected;
    };
    const std::vector<Move> moves = {
        {"link", splash->labURL, blue},
        {"picture", splash, blue}, // only the frame resets it
        {"frame", splash->Frame1, black},
        {"link again", splash->labURL, blue},
        {"product text", splash->Label1, blue}, // a label of its own, not the frame
    };
    for (const Move& move : moves) {
        SCOPED_TRACE(move.over);
        const QPointF at = move.widget->rect().center();
        QMouseEvent event(QEvent::MouseMove, at, move.widget->mapToGlobal(at), Qt::NoButton,
                          Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(move.widget, &event);
        EXPECT_EQ(colour(), move.expected);
    }
}

TEST_F(SplashTest, ActivationAfterTheHandOverStopsTheTimerUntilAClick) {
    activate();
    clock.advance(1500ms);
    ASSERT_EQ(mainShownAt.size(), 1u);

    activate();
    EXPECT_FALSE(splash->Timer1().isEnabled());
    clock.advance(10s);
    EXPECT_TRUE(splashOpen());

    clickPicture();
    EXPECT_FALSE(splashOpen());
    EXPECT_EQ(mainShownAt.size(), 1u);
}

TEST_F(SplashTest, TicksFallingDueWhileTheMainWindowLoadsAreNotCounted) {
    // The load's message box keeps its own event loop running for a second.
    duringMainLoad = [this] { clock.advance(1000ms); };
    activate();
    // The load, at the fifteenth tick, holds the clock until 2500 ms.
    clock.advance(1500ms);
    EXPECT_EQ(clock.elapsedMs(), 2500u);
    EXPECT_TRUE(splashOpen());
    EXPECT_EQ(mainShownAt.size(), 1u);
    clock.advanceTo(2999ms);
    EXPECT_TRUE(splashOpen());
    clock.advance(1ms);
    EXPECT_FALSE(splashOpen());
}

} // namespace
