// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "console/TrendWindow.h"
#include "console/frmMain.h"
#include "platform/PortMap.h"
#include "platform/QtSerialLibrary.h"
#include "platform/QtTimer.h"
#include "platform/SteadyTickCounter.h"
#include "support/ConsoleControls.h"
#include "support/FakeSettingsStore.h"
#include "support/RecordingMessageBoxes.h"

#include "modulesim/ModuleSimulator.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <memory>
#include <optional>

// The console on the real serial layer against the virtual module on a
// pseudo-terminal, in real time: each request crosses the line, the module
// answers at the line's pace, and the reply comes back through the poll, the
// silence and the reply timer.
namespace {

using namespace std::chrono_literals;

constexpr int kPort = 9;
// Request and reply at 9600 bit/s, 150 ms of poll and silence, 300 ms reply wait.
constexpr auto kReplyTimeout = 3s;

class E2EConsole : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        link = dir.filePath(QStringLiteral("ttyMODULE"));
        modulesim::SimulatorOptions options;
        options.module.temperatures = {253, -15, 0, std::nullopt};
        options.module.offsets = {10, -5, 0, 127};
        options.module.randomId = 4660;
        sim = std::make_unique<modulesim::ModuleSimulator>(options);
        ASSERT_TRUE(sim->start(link.toStdString())) << sim->lastError();

        library = std::make_unique<QtSerialLibrary>(PortMap({{kPort, link}}));
        window = std::make_unique<frmMain>(
            ConsoleServices{*library, ticks, settings, boxes,
                            [](QObject* parent) { return std::make_unique<QtTimer>(parent); }});
        ui = ConsoleControls(*window);
        window->Load();
        ASSERT_EQ(ui.ComboPort->currentText(), QStringLiteral("COM9"));
    }

    void TearDown() override {
        if (window) {
            window->close();
        }
    }

    void openAt(const char* rate, int stopBits, int parity) {
        ui.Combt->setCurrentText(QString::fromLatin1(rate));
        ui.StopBit->setCurrentIndex(stopBits);
        ui.Parity->setCurrentIndex(parity);
        ui.cmdOpenPort->click();
        ASSERT_TRUE(window->oComm().PortOpen());
    }

    int repliesLogged() const {
        return static_cast<int>(ui.txtMonitor->toPlainText().count(QStringLiteral("接收: ")));
    }

    // Presses a button and waits until the module's reply has been handled.
    bool pressAndAwaitReply(QPushButton* button) {
        const int before = repliesLogged();
        button->click();
        return QTest::qWaitFor([&] { return repliesLogged() > before; },
                               static_cast<int>(std::chrono::milliseconds(kReplyTimeout).count()));
    }

    QTemporaryDir dir;
    QString link;
    std::unique_ptr<modulesim::ModuleSimulator> sim;
    std::unique_ptr<QtSerialLibrary> library;
    SteadyTickCounter ticks;
    FakeSettingsStore settings;
    RecordingMessageBoxes boxes;
    std::unique_ptr<frmMain> window;
    ConsoleControls ui;
};

TEST_F(E2EConsole, EveryReadButtonFindsItsValueInItsField) {
    openAt("9600", 0, 0);
    ui.Slaveaddr->setText(QStringLiteral("1"));
    struct Read {
        QPushButton* button;
        std::function<QString()> shown;
        QString expected;
    };
    const ConsoleControls& w = ui;
    const auto text = [](QLineEdit* box) { return [box] { return box->text(); }; };
    const auto choice = [](QComboBox* list) { return [list] { return list->currentText(); }; };
    const Read reads[] = {
        {w.Command8, text(w.CH1), QStringLiteral("26.3")},
        {w.Command9, text(w.CH2), QStringLiteral("-2")},
        {w.Command10, text(w.CH3), QStringLiteral("0")},
        {w.Command11, text(w.CH4), QStringLiteral("错误")},
        {w.Command2, text(w.just1), QStringLiteral("1")},
        {w.Command14, text(w.just2), QStringLiteral("-0.5")},
        {w.Command16, text(w.just3), QStringLiteral("0")},
        {w.Command18, text(w.just4), QStringLiteral("12.7")},
        {w.Command29, text(w.random_ID), QStringLiteral("4660")},
        {w.Command20, text(w.fhGPRSaddr), QStringLiteral("1")},
        {w.Command7, choice(w.bt), QStringLiteral("9600")},
        {w.Command65, choice(w.usart_stop), QStringLiteral("1.0")},
        {w.Command55, choice(w.usart_PS), QStringLiteral("NONE")},
    };
    for (const Read& read : reads) {
        SCOPED_TRACE(read.expected.toStdString());
        ASSERT_TRUE(pressAndAwaitReply(read.button));
        EXPECT_EQ(read.shown().toStdString(), read.expected.toStdString());
    }

    w.CH1->clear();
    w.just4->clear();
    ASSERT_TRUE(pressAndAwaitReply(w.Command12));
    EXPECT_EQ(QStringList({w.CH1->text(), w.CH2->text(), w.CH3->text(), w.CH4->text()}),
              QStringList({"26.3", "-2", "0", "错误"}));
    ASSERT_TRUE(pressAndAwaitReply(w.Command22));
    EXPECT_EQ(QStringList({w.just1->text(), w.just2->text(), w.just3->text(), w.just4->text()}),
              QStringList({"1", "-0.5", "0", "12.7"}));

    // The monitor holds each frame as it crossed the line.
    const auto records = sim->requests();
    ASSERT_EQ(records.size(), std::size(reads) + 2);
    EXPECT_EQ(modulesim::toHex(records[0].request), "01 03 00 28 00 01 04 02");
    const QString monitor = w.txtMonitor->toPlainText();
    for (const auto& record : records) {
        const QString exchange = QStringLiteral("发送: \n%1\n接收: \n%2\n")
                                     .arg(QString::fromStdString(modulesim::toHex(record.request)),
                                          QString::fromStdString(modulesim::toHex(record.reply)));
        EXPECT_TRUE(monitor.contains(exchange)) << exchange.toStdString();
    }
    EXPECT_TRUE(boxes.shown.empty());
}

TEST_F(E2EConsole, WritesChangeTheModuleAndLineSettingsTakeEffectAtRestart) {
    openAt("9600", 0, 0);
    const ConsoleControls& w = ui;
    w.Slaveaddr->setText(QStringLiteral("1"));

    w.just2->setText(QStringLiteral("1.5"));
    ASSERT_TRUE(pressAndAwaitReply(w.Command13));
    EXPECT_EQ(sim->snapshot().offset(1), 15);

    for (const auto& [box, value] : {std::pair{w.just1, "1"}, std::pair{w.just2, "-1"},
                                     std::pair{w.just3, "0"}, std::pair{w.just4, "12.7"}}) {
        box->setText(QString::fromLatin1(value));
    }
    ASSERT_TRUE(pressAndAwaitReply(w.Command19));
    const auto afterAll = sim->snapshot();
    EXPECT_EQ((std::array{afterAll.offset(0), afterAll.offset(1), afterAll.offset(2),
                          afterAll.offset(3)}),
              (std::array<std::int16_t, 4>{10, -10, 0, 127}));

    w.fhGPRSaddr->setText(QStringLiteral("7"));
    ASSERT_TRUE(pressAndAwaitReply(w.Command21));
    w.bt->setCurrentIndex(6); // 19200
    ASSERT_TRUE(pressAndAwaitReply(w.Command6));
    w.usart_stop->setCurrentIndex(2); // 2.0
    ASSERT_TRUE(pressAndAwaitReply(w.Command64));
    w.usart_PS->setCurrentIndex(2); // EVEN
    ASSERT_TRUE(pressAndAwaitReply(w.Command60));

    const modulesim::LineSettings expected{7, 6, 2, 2};
    EXPECT_EQ(sim->snapshot().configuredLine(), expected);
    EXPECT_EQ(sim->snapshot().activeLine().address, 1);

    ASSERT_TRUE(pressAndAwaitReply(w.Command38));
    EXPECT_EQ(modulesim::toHex(sim->requests().back().request).substr(0, 17), "01 06 00 25 5A A5");
    EXPECT_EQ(sim->snapshot().activeLine(), expected);
    EXPECT_EQ(sim->snapshot().restartCount(), 1);

    // The old line no longer reaches the module; the new one does.
    w.cmdClosePort->click();
    openAt("19200", 1, 2);
    w.Slaveaddr->setText(QStringLiteral("7"));
    ASSERT_TRUE(pressAndAwaitReply(w.Command8));
    EXPECT_EQ(w.CH1->text(), QStringLiteral("26.3"));
    EXPECT_TRUE(boxes.shown.empty());
}

struct VanishTiming {
    const char* name;
    // Time for the poll to meet the hung-up line before the press, or none:
    // then the write itself is the first to find the device gone.
    std::chrono::milliseconds beforePress;
};

TEST_F(E2EConsole, ModuleGoneWhileOpenIsReportedOnceAndAReadWorksWhenItIsBackAndOpened) {
    const VanishTiming timings[] = {{"pressed at once", 0ms}, {"pressed after polls", 300ms}};
    const ConsoleControls& w = ui;
    for (const VanishTiming& timing : timings) {
        SCOPED_TRACE(timing.name);
        openAt("9600", 0, 0);
        w.Slaveaddr->setText(QStringLiteral("1"));
        ASSERT_TRUE(pressAndAwaitReply(w.Command8));

        sim->stop();
        QTest::qWait(static_cast<int>(timing.beforePress.count()));
        const QString before = w.txtMonitor->toPlainText();
        w.Command8->click();
        const QString added = w.txtMonitor->toPlainText().mid(before.size());
        EXPECT_FALSE(added.contains(QStringLiteral("发送: "))) << added.toStdString();
        EXPECT_EQ(added.count(QStringLiteral("已断开")), 1) << added.toStdString();
        EXPECT_TRUE(added.contains(QStringLiteral("COM9"))) << added.toStdString();
        EXPECT_FALSE(window->oComm().PortOpen());
        EXPECT_TRUE(w.cmdOpenPort->isEnabled());
        EXPECT_FALSE(w.cmdClosePort->isEnabled());

        // The module comes back on the same link, on a new pseudo-terminal.
        ASSERT_TRUE(sim->start(link.toStdString())) << sim->lastError();
        openAt("9600", 0, 0);
        w.CH1->clear();
        ASSERT_TRUE(pressAndAwaitReply(w.Command8));
        EXPECT_EQ(w.CH1->text(), QStringLiteral("26.3"));
        EXPECT_TRUE(boxes.shown.empty());
        w.cmdClosePort->click();
    }
}

} // namespace

TEST_F(E2EConsole, AMinuteOfTrendAtOneSecondGivesSixtySamplesWithTheModulesValues) {
    openAt("9600", 0, 0);
    ui.Slaveaddr->setText(QStringLiteral("1"));
    ui.cmdTrend->click();
    TrendWindow& trend = *window->trendWindow();
    trend.cmdStart->click();
    ASSERT_TRUE(trend.sampler().running());
    // Sample 59 goes out at 59 s and its reply is handled about 0.5 s later;
    // sample 60 would go out at 60 s.
    QTest::qWait(59'800);
    trend.cmdStart->click();

    const TrendStore& store = trend.sampler().store();
    ASSERT_EQ(store.size(), 60U);
    EXPECT_EQ(trend.sampler().skipped(), 0);
    const std::array<std::optional<std::int16_t>, 4> expected = {263, -20, 0, std::nullopt};
    for (std::size_t i = 0; i < store.size(); ++i) {
        const TrendSample& sample = store.samples()[i];
        for (std::size_t c = 0; c < 4; ++c) {
            EXPECT_EQ(sample.value(c), expected[c]) << "sample " << i << ", channel " << c + 1;
        }
        if (i > 0) {
            const std::int64_t apart = sample.timeMs - store.samples()[i - 1].timeMs;
            EXPECT_NEAR(static_cast<double>(apart), 1000.0, 200.0) << "sample " << i;
        }
    }
    EXPECT_EQ(trend.lblLatest[3]->text(), QStringLiteral("错误"));
}
