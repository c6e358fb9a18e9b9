// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "support/ConsoleFixture.h"

#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>

namespace {

using Monitor = ConsoleFixture;

const QString kInitial = QStringLiteral("本软件不支持43000波特率\n自动查找功能只能接一个设备\n");

TEST_F(Monitor, FirstLineFollowsTheTwoInitialLines) {
    load();
    window->AppendMonitor(QStringLiteral("abc"));
    EXPECT_EQ(monitor(), kInitial + QStringLiteral("abc\n"));
}

TEST_F(Monitor, ClearLeavesOneSpaceThatTheNextLineContinues) {
    load();
    ui.Command23->click();
    EXPECT_EQ(monitor(), QStringLiteral(" "));
    window->AppendMonitor(QStringLiteral("abc"));
    EXPECT_EQ(monitor(), QStringLiteral(" abc\n"));
}

TEST_F(Monitor, AnEditedLastLineWithoutABreakIsContinued) {
    load();
    ui.txtMonitor->setPlainText(QStringLiteral("typed"));
    window->AppendMonitor(QStringLiteral("abc"));
    EXPECT_EQ(monitor(), QStringLiteral("typedabc\n"));
}

TEST_F(Monitor, LineBreaksInsideALineMakeSeveralLinesAndOneBreakIsAdded) {
    load();
    ui.Command23->click();
    window->AppendMonitor(QStringLiteral("发送: \r\n01 02\r\nend"));
    EXPECT_EQ(monitor(), QStringLiteral(" 发送: \n01 02\nend\n"));
    EXPECT_EQ(ui.txtMonitor->blockCount(), 4);
}

TEST_F(Monitor, CaretAndViewStayAtTheEnd) {
    load();
    window->show();
    for (int i = 0; i < 200; ++i) {
        window->AppendMonitor(QStringLiteral("line %1").arg(i));
        const QTextCursor caret = ui.txtMonitor->textCursor();
        ASSERT_TRUE(caret.atEnd());
        ASSERT_FALSE(caret.hasSelection());
    }
    const QScrollBar* bar = ui.txtMonitor->verticalScrollBar();
    EXPECT_GT(bar->value(), 0);
    EXPECT_EQ(bar->value(), bar->maximum());
    EXPECT_TRUE(ui.txtMonitor->viewport()->rect().contains(ui.txtMonitor->cursorRect()));
}

// The log is short enough to show whole, so the view is at its end.
TEST_F(Monitor, AnAppendAfterTheUserMovedTheCaretStillEndsAtTheEnd) {
    load();
    window->show();
    QTextCursor start = ui.txtMonitor->textCursor();
    start.movePosition(QTextCursor::Start);
    ui.txtMonitor->setTextCursor(start);
    window->AppendMonitor(QStringLiteral("abc"));
    EXPECT_EQ(monitor(), kInitial + QStringLiteral("abc\n"));
    EXPECT_TRUE(ui.txtMonitor->textCursor().atEnd());
}

// A shown monitor holding more lines than it shows.
class MonitorReading : public ConsoleFixture {
protected:
    void SetUp() override {
        load();
        window->show();
        for (int i = 0; i < 200; ++i) {
            window->AppendMonitor(QStringLiteral("line %1").arg(i));
        }
    }

    QScrollBar* bar() const { return ui.txtMonitor->verticalScrollBar(); }
    QString topLine() const {
        return ui.txtMonitor->cursorForPosition(QPoint(2, 2)).block().text();
    }
    bool followsTheEnd() const {
        return ui.txtMonitor->textCursor().atEnd() && bar()->value() == bar()->maximum();
    }
    void appendSome(int lines = 50) {
        for (int i = 0; i < lines; ++i) {
            window->AppendMonitor(QStringLiteral("more %1").arg(i));
        }
    }
};

TEST_F(MonitorReading, ASelectionSurvivesAppendsAndTheViewStays) {
    QTextCursor line = ui.txtMonitor->textCursor();
    line.setPosition(ui.txtMonitor->document()->findBlockByNumber(190).position());
    line.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
    ui.txtMonitor->setTextCursor(line);
    const int view = bar()->value();
    appendSome();
    EXPECT_EQ(ui.txtMonitor->textCursor().selectedText(), QStringLiteral("line 188"));
    EXPECT_EQ(bar()->value(), view);
    EXPECT_LT(bar()->value(), bar()->maximum());

    // Clicked away, at the end: the log follows again.
    QTextCursor end = ui.txtMonitor->textCursor();
    end.movePosition(QTextCursor::End);
    ui.txtMonitor->setTextCursor(end);
    bar()->setValue(bar()->maximum());
    appendSome(1);
    EXPECT_TRUE(followsTheEnd());
    EXPECT_TRUE(monitor().endsWith(QStringLiteral("more 0\n")));
}

TEST_F(MonitorReading, AScrolledUpViewStaysUntilScrolledBackToTheEnd) {
    bar()->setValue(40);
    const QString top = topLine();
    appendSome();
    EXPECT_EQ(bar()->value(), 40);
    EXPECT_EQ(topLine(), top);
    EXPECT_LT(bar()->value(), bar()->maximum());

    bar()->setValue(bar()->maximum());
    appendSome();
    EXPECT_TRUE(followsTheEnd());
    EXPECT_TRUE(ui.txtMonitor->viewport()->rect().contains(ui.txtMonitor->cursorRect()));
}

TEST_F(Monitor, KeepsTheNewestLinesDroppingTheOldest) {
    load();
    EXPECT_EQ(ui.txtMonitor->maximumBlockCount(), frmMain::kMonitorLines + 1)
        << "the newest lines and the empty block after the last break";
    ui.txtMonitor->setMaximumBlockCount(11); // ten lines, small enough to check whole
    window->show();
    for (int i = 0; i < 100; ++i) {
        window->AppendMonitor(QStringLiteral("发送: \r\n%1").arg(i));
    }
    QString expected;
    for (int i = 95; i < 100; ++i) {
        expected += QStringLiteral("发送: \n%1\n").arg(i);
    }
    EXPECT_EQ(monitor(), expected);
    const QScrollBar* bar = ui.txtMonitor->verticalScrollBar();
    EXPECT_EQ(bar->value(), bar->maximum());
    EXPECT_TRUE(ui.txtMonitor->textCursor().atEnd());
}

TEST_F(MonitorReading, AtTheCapASelectionAndAScrolledUpViewStillStay) {
    ui.txtMonitor->setMaximumBlockCount(201);
    QTextCursor line = ui.txtMonitor->textCursor();
    line.setPosition(ui.txtMonitor->document()->findBlockByNumber(150).position());
    line.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
    ui.txtMonitor->setTextCursor(line);
    const QString selected = ui.txtMonitor->textCursor().selectedText();
    const QString top = topLine();
    appendSome(40);
    EXPECT_EQ(ui.txtMonitor->document()->blockCount(), 201);
    EXPECT_EQ(ui.txtMonitor->textCursor().selectedText(), selected);
    EXPECT_EQ(topLine(), top) << "the lines in view stay in view as older ones go";
}

// As in the monitor of a classic text box without tab stops: Tab leaves it.
TEST_F(Monitor, TabMovesTheFocusOnInsteadOfTypingATab) {
    load();
    window->show();
    ASSERT_EQ(window->focusWidget(), ui.txtMonitor);
    QTest::keyClick(ui.txtMonitor, Qt::Key_Tab);
    EXPECT_EQ(monitor(), kInitial);
    EXPECT_NE(window->focusWidget(), ui.txtMonitor);
}

} // namespace
